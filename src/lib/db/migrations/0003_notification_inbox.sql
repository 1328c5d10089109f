-- Notifications received for the signed-in user; local only, never synced.

CREATE TABLE IF NOT EXISTS notification_inbox (
  id TEXT PRIMARY KEY,
  user_id TEXT NOT NULL,
  type TEXT NOT NULL,
  data TEXT NOT NULL DEFAULT '{}',
  received_at INTEGER NOT NULL,
  read_at INTEGER
);

CREATE INDEX IF NOT EXISTS idx_notification_inbox_user_received ON notification_inbox(user_id, received_at);
