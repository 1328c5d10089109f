-- Tables of the coaching service: accounts' profiles, professional-client relations,
-- routine trees, the workouts clients log, notifications, invites, meal plans and gyms.
-- Access rules are in 0002; procedures in 0003; notification triggers in 0004.

-- Helpers that policies and procedures share. Not exposed through the table API.
create schema if not exists private;
revoke all on schema private from public;

-- Settings the procedures read (invite link base, invite send limits).
create table private.settings (
  key text primary key,
  value text not null
);
insert into private.settings (key, value) values
  ('invite_url_base', 'https://app.novaro.example/invite/'),
  ('invite_validity_days', '14'),
  ('invite_send_limit', '5'),
  ('invite_send_cooldown_seconds', '300'),
  ('relation_reminder_cooldown_seconds', '86400');

create or replace function private.touch_updated_at() returns trigger
language plpgsql
set search_path = ''
as $$
begin
  new.updated_at := now();
  return new;
end
$$;

-- ---------------------------------------------------------------------------------------
-- Accounts

create table public.profiles (
  id uuid primary key references auth.users (id) on delete cascade,
  email text not null default '',
  full_name text,
  role text not null default 'client' check (role in ('trainer', 'client', 'nutritionist')),
  role_confirmed boolean not null default false,
  avatar_url text,
  language text not null default 'en' check (language in ('en', 'es', 'it')),
  phone text,
  notification_prefs jsonb not null default '{}'::jsonb
    check (jsonb_typeof(notification_prefs) = 'object'),
  last_seen_at timestamptz,
  created_at timestamptz not null default now(),
  updated_at timestamptz not null default now()
);

create trigger profiles_touch_updated_at before update on public.profiles
  for each row execute function private.touch_updated_at();

create table public.gyms (
  id uuid primary key default gen_random_uuid(),
  name text not null check (char_length(btrim(name)) between 1 and 200),
  created_by uuid references public.profiles (id) on delete set null,
  created_at timestamptz not null default now(),
  updated_at timestamptz not null default now()
);

create trigger gyms_touch_updated_at before update on public.gyms
  for each row execute function private.touch_updated_at();

create table public.gym_memberships (
  id uuid primary key default gen_random_uuid(),
  gym_id uuid not null references public.gyms (id) on delete cascade,
  profile_id uuid not null references public.profiles (id) on delete cascade,
  role text not null default 'member' check (role in ('owner', 'trainer', 'member')),
  status text not null default 'active' check (status in ('pending', 'active', 'inactive')),
  created_at timestamptz not null default now(),
  updated_at timestamptz not null default now(),
  unique (gym_id, profile_id)
);

create index gym_memberships_profile_idx on public.gym_memberships (profile_id, role, status);

create trigger gym_memberships_touch_updated_at before update on public.gym_memberships
  for each row execute function private.touch_updated_at();

-- One row per professional, client and kind of service.
create table public.professional_clients (
  id uuid primary key default gen_random_uuid(),
  professional_id uuid not null references public.profiles (id) on delete cascade,
  client_id uuid not null references public.profiles (id) on delete cascade,
  gym_id uuid references public.gyms (id) on delete set null,
  status text not null default 'pending' check (status in ('pending', 'active', 'inactive')),
  service_type text not null default 'training' check (service_type in ('training', 'nutrition')),
  share_cross_data boolean not null default true,
  invited_at timestamptz not null default now(),
  accepted_at timestamptz,
  created_at timestamptz not null default now(),
  updated_at timestamptz not null default now(),
  constraint professional_clients_unique_service unique (professional_id, client_id, service_type),
  constraint professional_clients_not_self check (professional_id <> client_id)
);

create index professional_clients_client_idx on public.professional_clients (client_id, service_type, status);
create index professional_clients_gym_idx on public.professional_clients (gym_id) where gym_id is not null;

create trigger professional_clients_touch_updated_at before update on public.professional_clients
  for each row execute function private.touch_updated_at();

-- ---------------------------------------------------------------------------------------
-- Routine trees (ids are generated on the trainer's device)

create table public.routines (
  id uuid primary key default gen_random_uuid(),
  trainer_id uuid not null references public.profiles (id) on delete cascade,
  client_id uuid references public.profiles (id) on delete set null,
  name text not null,
  is_active boolean not null default false,
  progression_type text,
  created_at timestamptz not null default now(),
  updated_at timestamptz not null default now()
);

create index routines_trainer_idx on public.routines (trainer_id);
create index routines_client_idx on public.routines (client_id, is_active) where client_id is not null;

create table public.routine_days (
  id uuid primary key default gen_random_uuid(),
  routine_id uuid not null references public.routines (id) on delete cascade,
  day_name text not null default '',
  weekday smallint check (weekday between 0 and 6),
  "order" integer not null default 0,
  created_at timestamptz not null default now()
);

create index routine_days_routine_idx on public.routine_days (routine_id, "order");

create table public.exercises (
  id uuid primary key default gen_random_uuid(),
  routine_day_id uuid not null references public.routine_days (id) on delete cascade,
  name text not null,
  youtube_url text,
  sets integer not null default 0 check (sets >= 0),
  reps text not null default '',
  weight text,
  rest_seconds integer check (rest_seconds >= 0),
  target_rpe integer,
  notes text,
  "order" integer not null default 0,
  created_at timestamptz not null default now()
);

create index exercises_day_idx on public.exercises (routine_day_id, "order");

create table public.exercise_sets (
  id uuid primary key default gen_random_uuid(),
  exercise_id uuid not null references public.exercises (id) on delete cascade,
  set_number integer not null check (set_number >= 1),
  reps text not null default '',
  target_reps integer not null default 0 check (target_reps >= 0),
  target_weight text,
  target_rpe integer,
  rest_seconds integer check (rest_seconds >= 0),
  set_type text not null default 'working' check (set_type in ('warmup', 'working', 'dropset', 'backoff')),
  notes text,
  created_at timestamptz not null default now()
);

create index exercise_sets_exercise_idx on public.exercise_sets (exercise_id, set_number);

-- ---------------------------------------------------------------------------------------
-- Workouts the clients log (written by the companion phone app, read by trainers)

create table public.exercise_logs (
  id uuid primary key default gen_random_uuid(),
  client_id uuid not null references public.profiles (id) on delete cascade,
  exercise_id uuid references public.exercises (id) on delete set null,
  exercise_name_snapshot text,
  logged_at timestamptz not null default now(),
  sets_completed integer not null default 0 check (sets_completed >= 0),
  reps_completed text not null default '',
  weight_used text,
  difficulty_level text not null check (difficulty_level in ('easy', 'medium', 'hard')),
  notes text,
  created_at timestamptz not null default now()
);

create index exercise_logs_client_idx on public.exercise_logs (client_id, logged_at desc);
create index exercise_logs_client_id_idx on public.exercise_logs (client_id, id);
create index exercise_logs_exercise_idx on public.exercise_logs (exercise_id) where exercise_id is not null;

create table public.exercise_set_logs (
  id uuid primary key default gen_random_uuid(),
  client_id uuid not null references public.profiles (id) on delete cascade,
  exercise_id uuid references public.exercises (id) on delete set null,
  exercise_log_id uuid references public.exercise_logs (id) on delete cascade,
  set_number integer not null check (set_number >= 1),
  actual_reps integer not null default 0 check (actual_reps >= 0),
  actual_weight text,
  actual_rpe integer,
  notes text,
  logged_at timestamptz not null default now(),
  created_at timestamptz not null default now()
);

-- Trainers pull set logs by client in id order (keyset pages), newer than a watermark on
-- created_at, and sweep a window on logged_at.
create index exercise_set_logs_client_id_idx on public.exercise_set_logs (client_id, id);
create index exercise_set_logs_client_created_idx on public.exercise_set_logs (client_id, created_at);
create index exercise_set_logs_client_logged_idx on public.exercise_set_logs (client_id, logged_at);
create index exercise_set_logs_log_idx on public.exercise_set_logs (exercise_log_id);
create index exercise_set_logs_exercise_idx on public.exercise_set_logs (exercise_id) where exercise_id is not null;

-- created_at is the server's change marker that trainers pull from: always the server's
-- time, never the device's, and moved forward on every change so edits are pulled again.
create or replace function private.stamp_created_at() returns trigger
language plpgsql
set search_path = ''
as $$
begin
  new.created_at := now();
  return new;
end
$$;

create trigger exercise_logs_stamp before insert on public.exercise_logs
  for each row execute function private.stamp_created_at();
create trigger exercise_set_logs_stamp before insert or update on public.exercise_set_logs
  for each row execute function private.stamp_created_at();

-- ---------------------------------------------------------------------------------------
-- Notifications for professionals (rows are written only by the service itself)

create table public.notifications (
  id uuid primary key default gen_random_uuid(),
  profile_id uuid not null references public.profiles (id) on delete cascade,
  type text not null check (type in ('client_accepted_invite', 'client_completed_workout',
                                     'client_hard_rating', 'client_inactive', 'weekly_training_report')),
  data jsonb not null default '{}'::jsonb check (jsonb_typeof(data) = 'object'),
  read_at timestamptz,
  created_at timestamptz not null default now()
);

create index notifications_profile_created_idx on public.notifications (profile_id, created_at desc);

-- ---------------------------------------------------------------------------------------
-- Link invites for people without an account

create table public.professional_invites (
  id uuid primary key default gen_random_uuid(),
  professional_id uuid not null references public.profiles (id) on delete cascade,
  email text not null check (email = lower(btrim(email)) and email <> ''),
  service_type text not null default 'training' check (service_type in ('training', 'nutrition')),
  token text not null unique check (char_length(token) >= 32),
  created_at timestamptz not null default now(),
  expires_at timestamptz not null default now() + interval '14 days',
  sent_at timestamptz,
  send_count integer not null default 0 check (send_count >= 0),
  claimed_at timestamptz,
  claimed_by uuid references public.profiles (id) on delete set null
);

create index professional_invites_open_idx on public.professional_invites (professional_id, created_at desc)
  where claimed_at is null;
create unique index professional_invites_one_open_per_address
  on public.professional_invites (professional_id, email, service_type) where claimed_at is null;

-- ---------------------------------------------------------------------------------------
-- Meal plans (written by nutritionists; trainers read them only while the client shares)

create table public.meal_plans (
  id uuid primary key default gen_random_uuid(),
  client_id uuid not null references public.profiles (id) on delete cascade,
  professional_id uuid not null references public.profiles (id) on delete cascade,
  name text not null,
  is_active boolean not null default false,
  target_calories integer check (target_calories >= 0),
  target_protein integer check (target_protein >= 0),
  target_carbs integer check (target_carbs >= 0),
  target_fat integer check (target_fat >= 0),
  created_at timestamptz not null default now(),
  updated_at timestamptz not null default now()
);

create index meal_plans_client_idx on public.meal_plans (client_id, is_active);
create index meal_plans_professional_idx on public.meal_plans (professional_id);

create trigger meal_plans_touch_updated_at before update on public.meal_plans
  for each row execute function private.touch_updated_at();

-- ---------------------------------------------------------------------------------------
-- A profile for every auth user. The sign-up metadata is the user's own input: only its
-- name, its language and a role of trainer or client are taken from it.

create or replace function private.create_profile_for_user() returns trigger
language plpgsql
security definer
set search_path = ''
as $$
declare
  meta jsonb := coalesce(new.raw_user_meta_data, '{}'::jsonb);
  wanted_role text := meta ->> 'role';
  wanted_language text := meta ->> 'language';
  name text := nullif(btrim(meta ->> 'full_name'), '');
begin
  insert into public.profiles (id, email, full_name, role, role_confirmed, language, created_at)
  values (
    new.id,
    lower(coalesce(new.email, '')),
    left(name, 200),
    case when wanted_role in ('trainer', 'client') then wanted_role else 'client' end,
    coalesce(wanted_role in ('trainer', 'client'), false),
    case when wanted_language in ('en', 'es', 'it') then wanted_language else 'en' end,
    coalesce(new.created_at, now())
  )
  on conflict (id) do nothing;
  return null;
end
$$;

create trigger on_auth_user_created after insert on auth.users
  for each row execute function private.create_profile_for_user();

-- The profile's e-mail follows the account's confirmed address.
create or replace function private.sync_profile_email() returns trigger
language plpgsql
security definer
set search_path = ''
as $$
begin
  update public.profiles set email = lower(coalesce(new.email, '')) where id = new.id;
  return null;
end
$$;

create trigger on_auth_user_email_changed after update of email on auth.users
  for each row when (new.email is distinct from old.email)
  execute function private.sync_profile_email();

revoke all on function private.create_profile_for_user(), private.sync_profile_email(),
  private.touch_updated_at(), private.stamp_created_at() from public;
