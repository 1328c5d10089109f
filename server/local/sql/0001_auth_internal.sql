-- The local auth server's own bookkeeping, beside auth.users: identities, sessions, rotating
-- refresh tokens and PKCE flow state. Only the auth server (the owner connection) reads these;
-- the API roles get no access.

create schema if not exists extensions;
-- bcrypt for accounts whose password hash was written by SQL (seed scripts use crypt()).
create extension if not exists pgcrypto with schema extensions;

create table auth.identities (
  id uuid primary key default gen_random_uuid(),
  provider_id text not null,
  user_id uuid not null references auth.users (id) on delete cascade,
  identity_data jsonb not null default '{}'::jsonb,
  provider text not null,
  last_sign_in_at timestamptz,
  created_at timestamptz not null,
  updated_at timestamptz not null,
  email text generated always as (lower(identity_data ->> 'email')) stored,
  unique (provider_id, provider)
);
create index identities_user_id_idx on auth.identities (user_id);

create table auth.sessions (
  id uuid primary key,
  user_id uuid not null references auth.users (id) on delete cascade,
  created_at timestamptz not null,
  updated_at timestamptz not null,
  refreshed_at timestamptz,
  aal text not null default 'aal1',
  amr jsonb not null default '[]'::jsonb,
  not_after timestamptz   -- set when the session is forced to expire
);
create index sessions_user_id_idx on auth.sessions (user_id);

-- Tokens are kept as SHA-256 digests; parent is the digest of the token this one replaced.
create table auth.refresh_tokens (
  id bigserial primary key,
  token_hash text not null unique,
  user_id uuid not null references auth.users (id) on delete cascade,
  session_id uuid not null references auth.sessions (id) on delete cascade,
  parent text,
  revoked boolean not null default false,
  family_revoked boolean not null default false,  -- revoked for a reuse: never honoured again
  created_at timestamptz not null,
  updated_at timestamptz not null
);
create index refresh_tokens_session_idx on auth.refresh_tokens (session_id, revoked);
create index refresh_tokens_parent_idx on auth.refresh_tokens (parent);

-- One PKCE flow: started by authorize / sign-up / recovery / e-mail change with a challenge,
-- given an auth code when the browser comes back, consumed once by the code exchange.
create table auth.flow_state (
  id uuid primary key default gen_random_uuid(),
  user_id uuid references auth.users (id) on delete cascade,
  auth_code text unique,
  code_challenge_method text not null check (code_challenge_method in ('s256', 'plain')),
  code_challenge text not null,
  provider_type text not null,
  provider_access_token text,
  provider_refresh_token text,
  authentication_method text not null,
  created_at timestamptz not null,
  updated_at timestamptz not null,
  auth_code_issued_at timestamptz
);
create index flow_state_user_idx on auth.flow_state (user_id, authentication_method, created_at desc);

-- Timestamps the way the auth service writes them: RFC 3339 in UTC, trailing zeros trimmed.
create or replace function auth.rfc3339(ts timestamptz) returns text
language sql immutable
as $$
  select case when ts is null then null
    else rtrim(rtrim(to_char(ts at time zone 'UTC', 'YYYY-MM-DD"T"HH24:MI:SS.US'), '0'), '.') || 'Z' end
$$;

revoke all on auth.identities, auth.sessions, auth.refresh_tokens, auth.flow_state from public, anon, authenticated;
