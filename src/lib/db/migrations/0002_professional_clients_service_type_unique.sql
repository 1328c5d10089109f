-- Widens the relationship unique to (professional_id, client_id, service_type).
-- SQLite cannot drop a table constraint in place, so the table is rebuilt.
-- Conflicting rows are copied worst first: INSERT OR REPLACE keeps the last one,
-- so unpushed local work outlives a clean row, then the most recent sync,
-- then the newer invitation, then the greater id.

ALTER TABLE professional_clients RENAME TO professional_clients_legacy;

CREATE TABLE professional_clients (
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

INSERT OR REPLACE INTO professional_clients (
  id, professional_id, client_id, gym_id, status, service_type,
  share_cross_data, invited_at, accepted_at, synced_at, pending_sync
)
SELECT
  id, professional_id, client_id, gym_id, status, service_type,
  share_cross_data, invited_at, accepted_at, synced_at, pending_sync
FROM professional_clients_legacy
ORDER BY pending_sync ASC, COALESCE(synced_at, 0) ASC, invited_at ASC, id ASC;

DROP TABLE professional_clients_legacy;

CREATE INDEX IF NOT EXISTS idx_professional_clients_professional_id ON professional_clients(professional_id);
CREATE INDEX IF NOT EXISTS idx_professional_clients_client_id ON professional_clients(client_id);
