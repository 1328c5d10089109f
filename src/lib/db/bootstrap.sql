-- Current shape of every table and index, run at each session start.
-- This text is cut at every semicolon, so no comment or literal here may hold one.
-- Every statement is IF NOT EXISTS: on installs made by the numbered migrations
-- these definitions do nothing, and the additive column list and the local
-- upgrades bring the newer columns.

-- Synced: the trainer's profile and the profiles of the trainer's clients
CREATE TABLE IF NOT EXISTS profiles (
  id TEXT PRIMARY KEY,
  email TEXT NOT NULL,
  full_name TEXT,
  role TEXT NOT NULL CHECK (role IN ('trainer', 'client', 'nutritionist')),
  avatar_url TEXT,
  language TEXT NOT NULL DEFAULT 'en' CHECK (language IN ('en', 'es', 'it')),
  created_at INTEGER NOT NULL,
  updated_at TEXT,
  synced_at INTEGER,
  pending_sync INTEGER NOT NULL DEFAULT 0
);

-- Synced: one row per relationship and kind of service
CREATE TABLE IF NOT EXISTS professional_clients (
  id TEXT PRIMARY KEY,
  professional_id TEXT NOT NULL,
  client_id TEXT NOT NULL,
  gym_id TEXT,
  status TEXT NOT NULL DEFAULT 'pending' CHECK (status IN ('pending', 'active', 'inactive')),
  service_type TEXT NOT NULL DEFAULT 'training',
  share_cross_data INTEGER NOT NULL DEFAULT 1,
  invited_at INTEGER NOT NULL,
  accepted_at INTEGER,
  synced_at INTEGER,
  pending_sync INTEGER NOT NULL DEFAULT 0,
  UNIQUE (professional_id, client_id, service_type)
);

-- Synced: routines, their days, exercises and sets (deleted_at marks an unpushed delete)
CREATE TABLE IF NOT EXISTS routines (
  id TEXT PRIMARY KEY,
  trainer_id TEXT NOT NULL,
  client_id TEXT,
  name TEXT NOT NULL,
  is_active INTEGER NOT NULL DEFAULT 0,
  progression_type TEXT,
  created_at INTEGER NOT NULL,
  updated_at INTEGER NOT NULL,
  synced_at INTEGER,
  pending_sync INTEGER NOT NULL DEFAULT 0,
  deleted_at INTEGER
);

CREATE TABLE IF NOT EXISTS routine_days (
  id TEXT PRIMARY KEY,
  routine_id TEXT NOT NULL,
  day_name TEXT NOT NULL,
  weekday INTEGER,
  "order" INTEGER NOT NULL,
  synced_at INTEGER,
  pending_sync INTEGER NOT NULL DEFAULT 0,
  deleted_at INTEGER
);

CREATE TABLE IF NOT EXISTS exercises (
  id TEXT PRIMARY KEY,
  routine_day_id TEXT NOT NULL,
  name TEXT NOT NULL,
  youtube_url TEXT,
  sets INTEGER NOT NULL,
  reps TEXT NOT NULL,
  weight TEXT,
  rest_seconds INTEGER,
  notes TEXT,
  "order" INTEGER NOT NULL,
  target_rpe INTEGER,
  synced_at INTEGER,
  pending_sync INTEGER NOT NULL DEFAULT 0,
  deleted_at INTEGER
);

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

-- Pull-only: the sets and workouts clients logged on their phones
-- (server_created_at comes from the additive column list)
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

CREATE TABLE IF NOT EXISTS exercise_logs (
  id TEXT PRIMARY KEY,
  exercise_id TEXT,
  exercise_name_snapshot TEXT,
  client_id TEXT NOT NULL,
  completed_at INTEGER NOT NULL,
  difficulty_level TEXT NOT NULL CHECK (difficulty_level IN ('easy', 'medium', 'hard')),
  actual_sets INTEGER,
  actual_reps TEXT,
  actual_weight TEXT,
  notes TEXT,
  synced_at INTEGER,
  pending_sync INTEGER NOT NULL DEFAULT 0
);

-- Local only: the notification inbox and the backfill cursor (times in milliseconds)
CREATE TABLE IF NOT EXISTS notification_inbox (
  id TEXT PRIMARY KEY,
  user_id TEXT NOT NULL,
  type TEXT NOT NULL,
  data TEXT NOT NULL DEFAULT '{}',
  received_at INTEGER NOT NULL,
  read_at INTEGER
);

CREATE INDEX IF NOT EXISTS idx_notification_inbox_user_received ON notification_inbox(user_id, received_at);

CREATE TABLE IF NOT EXISTS notification_backfill_cursor (
  user_id TEXT PRIMARY KEY,
  cursor_at INTEGER NOT NULL
);

-- Local only: push attempts and given-up rows of the sync engine
CREATE TABLE IF NOT EXISTS sync_dead_letters (
  table_name TEXT NOT NULL,
  row_id TEXT NOT NULL,
  attempts INTEGER NOT NULL DEFAULT 0,
  last_error TEXT,
  dead_at INTEGER,
  PRIMARY KEY (table_name, row_id)
);

CREATE INDEX IF NOT EXISTS idx_sync_dead_letters_dead ON sync_dead_letters(table_name, dead_at);

-- Lookups the screens and the sync engine make
CREATE INDEX IF NOT EXISTS idx_professional_clients_professional_id ON professional_clients(professional_id);
CREATE INDEX IF NOT EXISTS idx_professional_clients_client_id ON professional_clients(client_id);
CREATE INDEX IF NOT EXISTS idx_routines_trainer_id ON routines(trainer_id);
CREATE INDEX IF NOT EXISTS idx_routines_client_id ON routines(client_id);
CREATE INDEX IF NOT EXISTS idx_routine_days_routine_id ON routine_days(routine_id);
CREATE INDEX IF NOT EXISTS idx_exercises_routine_day_id ON exercises(routine_day_id);
-- Adherence reads each client's recent logs and its newest one from this index alone. It
-- starts with client_id, so it also serves every lookup by client.
CREATE INDEX IF NOT EXISTS idx_exercise_logs_client_completed ON exercise_logs(client_id, completed_at, difficulty_level, id);
-- Older mirrors had an index on client_id alone, kept up on every write and built again by
-- every fill for nothing.
DROP INDEX IF EXISTS idx_exercise_logs_client_id;
-- The few rows waiting to be pushed, found without reading the whole table (the sync
-- status counts them on every refresh, the push reads them every cycle).
CREATE INDEX IF NOT EXISTS idx_professional_clients_pending ON professional_clients(id) WHERE pending_sync = 1;
CREATE INDEX IF NOT EXISTS idx_routines_pending ON routines(id) WHERE pending_sync = 1;
CREATE INDEX IF NOT EXISTS idx_routine_days_pending ON routine_days(id) WHERE pending_sync = 1;
CREATE INDEX IF NOT EXISTS idx_exercises_pending ON exercises(id) WHERE pending_sync = 1;
CREATE INDEX IF NOT EXISTS idx_exercise_sets_pending ON exercise_sets(id) WHERE pending_sync = 1;
