-- The per-set programme of an exercise, and the sets clients checked off.

CREATE TABLE IF NOT EXISTS exercise_sets (
  id TEXT PRIMARY KEY,
  exercise_id TEXT NOT NULL,
  set_number INTEGER NOT NULL,
  reps TEXT NOT NULL,
  target_weight TEXT,
  target_rpe INTEGER,
  rest_seconds INTEGER,
  set_type TEXT NOT NULL DEFAULT 'working',
  notes TEXT,
  synced_at INTEGER,
  pending_sync INTEGER NOT NULL DEFAULT 0,
  deleted_at INTEGER
);

CREATE INDEX IF NOT EXISTS idx_exercise_sets_exercise_id ON exercise_sets(exercise_id);

CREATE TABLE IF NOT EXISTS exercise_set_logs (
  id TEXT PRIMARY KEY,
  exercise_id TEXT,
  client_id TEXT NOT NULL,
  exercise_log_id TEXT,
  set_number INTEGER NOT NULL,
  actual_reps INTEGER NOT NULL,
  actual_weight TEXT,
  actual_rpe INTEGER,
  notes TEXT,
  logged_at INTEGER NOT NULL,
  synced_at INTEGER,
  pending_sync INTEGER NOT NULL DEFAULT 0
);

CREATE INDEX IF NOT EXISTS idx_exercise_set_logs_session ON exercise_set_logs(exercise_log_id);
