-- Remote procedures of the table API (POST /rest/v1/rpc/<name>, named arguments).
--
-- Errors carry a name the desktop client looks for in the message, a SQLSTATE the
-- gateway turns into an HTTP status, and where useful a hint:
--   "must be authenticated"                            PT401 -> 401
--   INVALID_EMAIL, INVALID_SERVICE_TYPE, bad arguments 22023 -> 400
--   ACCOUNT_EXISTS, INVITE_ALREADY_EXISTS,
--   CLIENT_ALREADY_INVITED                             23505 -> 409
--   CLIENT_NOT_FOUND, INVITE_NOT_FOUND,
--   INVITATION_NOT_FOUND                               PT404 -> 404
--   INVITE_ALREADY_USED                                PT409 -> 409
--   INVITE_EXPIRED                                     PT410 -> 410
--   RESEND_TOO_SOON, INVITE_SEND_LIMIT, SEND_THROTTLED PT429 -> 429, hint "retry after N seconds"
--   not a professional                                 42501 -> 403
--   routine not on the server                          P0002
--   only owner of a gym (delete_account)               23503 -> 409
--
-- SECURITY DEFINER procedures find the caller with auth.uid() and check its rights
-- themselves; the others run with the caller's rights under row-level security.

-- ---------------------------------------------------------------------------------------
-- Shared helpers

create or replace function private.require_uid() returns uuid
language plpgsql stable
set search_path = ''
as $$
declare
  uid uuid := auth.uid();
begin
  if uid is null then
    raise exception 'must be authenticated' using errcode = 'PT401';
  end if;
  return uid;
end
$$;

create or replace function private.setting(p_key text) returns text
language sql stable security definer
set search_path = ''
as $$
  select value from private.settings where key = p_key
$$;

create or replace function private.normalized_email(p_email text) returns text
language plpgsql immutable
set search_path = ''
as $$
declare
  email text := lower(btrim(coalesce(p_email, '')));
begin
  if char_length(email) > 254 or email !~ '^[^[:space:]@]+@[^[:space:]@]+\.[^[:space:]@]+$' then
    raise exception 'INVALID_EMAIL: enter a valid email address' using errcode = '22023';
  end if;
  return email;
end
$$;

-- Trainers, nutritionists and gym owners may invite clients.
create or replace function private.require_professional(p_uid uuid) returns void
language plpgsql stable security definer
set search_path = ''
as $$
begin
  if not exists (select 1 from public.profiles p where p.id = p_uid and p.role in ('trainer', 'nutritionist'))
     and not exists (select 1 from public.gym_memberships m
                     where m.profile_id = p_uid and m.role = 'owner' and m.status = 'active') then
    raise exception 'Only professionals can invite clients' using errcode = '42501';
  end if;
end
$$;

create or replace function private.account_exists(p_email text) returns boolean
language sql stable security definer
set search_path = ''
as $$
  select exists (select 1 from auth.users u where lower(u.email) = p_email and u.deleted_at is null)
$$;

-- An unguessable single-use link secret: 244 random bits from the server's strong generator.
create or replace function private.new_invite_token() returns text
language sql volatile
set search_path = ''
as $$
  select replace(gen_random_uuid()::text, '-', '') || replace(gen_random_uuid()::text, '-', '')
$$;

create or replace function private.invite_url(p_token text) returns text
language sql stable
set search_path = ''
as $$
  select private.setting('invite_url_base') || p_token
$$;

create or replace function private.display_name(p_profile uuid) returns text
language sql stable security definer
set search_path = ''
as $$
  select coalesce(nullif(btrim(p.full_name), ''), p.email) from public.profiles p where p.id = p_profile
$$;

-- First run of up to nine digits of a reps text ("8-12" gives 8); 0 without digits.
create or replace function private.parse_target_reps(p_reps text) returns integer
language sql immutable
set search_path = ''
as $$
  select coalesce(substring(coalesce(p_reps, '') from '[0-9]{1,9}')::integer, 0)
$$;

-- ---------------------------------------------------------------------------------------
-- Direct invitation of an existing client account

create or replace function public.invite_client(p_client_email text)
returns table (relation_id uuid, client_id uuid, client_email text)
language plpgsql
security definer
set search_path = ''
as $$
declare
  uid uuid := private.require_uid();
  v_email text := private.normalized_email(p_client_email);
  target uuid;
  existing public.professional_clients;
  rel_id uuid;
begin
  perform private.require_professional(uid);

  select u.id into target
  from auth.users u join public.profiles p on p.id = u.id
  where lower(u.email) = v_email and u.deleted_at is null and p.role = 'client'
  limit 1;
  if target is null or target = uid then
    raise exception 'CLIENT_NOT_FOUND: no client account uses this address' using errcode = 'PT404';
  end if;

  select * into existing from public.professional_clients pc
  where pc.professional_id = uid and pc.client_id = target and pc.service_type = 'training'
  for update;

  if found then
    if existing.status <> 'inactive' then
      raise exception 'CLIENT_ALREADY_INVITED: this client is already invited or active'
        using errcode = '23505';
    end if;
    -- A former client is invited again.
    update public.professional_clients pc
    set status = 'pending', invited_at = now(), accepted_at = null
    where pc.id = existing.id
    returning pc.id into rel_id;
  else
    insert into public.professional_clients (professional_id, client_id, service_type, status)
    values (uid, target, 'training', 'pending')
    on conflict on constraint professional_clients_unique_service do nothing
    returning id into rel_id;
    if rel_id is null then
      raise exception 'CLIENT_ALREADY_INVITED: this client is already invited or active'
        using errcode = '23505';
    end if;
  end if;

  return query select rel_id, target, v_email;
end
$$;

-- A reminder of a pending direct invitation, at most once a day.
create or replace function public.resend_invitation(p_relation_id uuid)
returns table (relation_id uuid, invited_at timestamptz)
language plpgsql
security definer
set search_path = ''
as $$
declare
  uid uuid := private.require_uid();
  rel public.professional_clients;
  wait_seconds integer;
begin
  select * into rel from public.professional_clients pc
  where pc.id = p_relation_id and pc.professional_id = uid
  for update;
  if not found or rel.status <> 'pending' then
    raise exception 'INVITATION_NOT_FOUND: this invitation is no longer pending' using errcode = 'PT404';
  end if;

  wait_seconds := ceil(extract(epoch from
    rel.invited_at + make_interval(secs => private.setting('relation_reminder_cooldown_seconds')::integer) - now()));
  if wait_seconds > 0 then
    raise exception 'RESEND_TOO_SOON: a reminder was sent less than 24 hours ago'
      using errcode = 'PT429', hint = format('retry after %s seconds', wait_seconds);
  end if;

  return query
    update public.professional_clients pc set invited_at = now()
    where pc.id = rel.id
    returning pc.id, pc.invited_at;
end
$$;

-- ---------------------------------------------------------------------------------------
-- Link invites for people without an account

-- The open invite for this address, or a new one. An expired invite is replaced by a new
-- one under a new id.
create or replace function public.create_professional_invite(p_email text, p_service_type text default 'training')
returns table (invite_id uuid, token text, url text, expires_at timestamptz)
language plpgsql
security definer
set search_path = ''
as $$
declare
  uid uuid := private.require_uid();
  v_email text := private.normalized_email(p_email);
  invite public.professional_invites;
begin
  if p_service_type is null or p_service_type not in ('training', 'nutrition') then
    raise exception 'INVALID_SERVICE_TYPE: service type must be training or nutrition' using errcode = '22023';
  end if;
  perform private.require_professional(uid);
  if private.account_exists(v_email) then
    raise exception 'ACCOUNT_EXISTS: this address already has an account'
      using errcode = '23505', hint = 'Invite the client directly.';
  end if;

  select * into invite from public.professional_invites i
  where i.professional_id = uid and i.email = v_email and i.service_type = p_service_type
    and i.claimed_at is null
  for update;
  if found and invite.expires_at > now() then
    return query select invite.id, invite.token, private.invite_url(invite.token), invite.expires_at;
    return;
  end if;
  if found then
    delete from public.professional_invites i where i.id = invite.id;
  end if;

  insert into public.professional_invites (professional_id, email, service_type, token, expires_at)
  values (uid, v_email, p_service_type, private.new_invite_token(),
          now() + make_interval(days => private.setting('invite_validity_days')::integer))
  on conflict (professional_id, email, service_type) where claimed_at is null do nothing
  returning * into invite;
  if invite.id is null then
    -- Created by a concurrent call a moment ago: answer with that one.
    select * into invite from public.professional_invites i
    where i.professional_id = uid and i.email = v_email and i.service_type = p_service_type
      and i.claimed_at is null;
  end if;
  return query select invite.id, invite.token, private.invite_url(invite.token), invite.expires_at;
end
$$;

-- A new address for an open invite: a fresh link and validity, and the e-mail count
-- starts again.
create or replace function public.update_professional_invite_email(p_invite_id uuid, p_email text)
returns table (invite_id uuid, token text, url text, expires_at timestamptz)
language plpgsql
security definer
set search_path = ''
as $$
declare
  uid uuid := private.require_uid();
  v_email text := private.normalized_email(p_email);
  invite public.professional_invites;
begin
  select * into invite from public.professional_invites i
  where i.id = p_invite_id and i.professional_id = uid
  for update;
  if not found then
    raise exception 'INVITE_NOT_FOUND: this invite does not exist' using errcode = 'PT404';
  end if;
  if invite.claimed_at is not null then
    raise exception 'INVITE_ALREADY_USED: this invite was already used' using errcode = 'PT409';
  end if;
  if private.account_exists(v_email) then
    raise exception 'ACCOUNT_EXISTS: this address already has an account'
      using errcode = '23505', hint = 'Invite the client directly.';
  end if;
  if exists (select 1 from public.professional_invites i
             where i.professional_id = uid and i.email = v_email and i.service_type = invite.service_type
               and i.claimed_at is null and i.id <> invite.id) then
    raise exception 'INVITE_ALREADY_EXISTS: there is already an open invite for this address'
      using errcode = '23505';
  end if;

  update public.professional_invites i
  set email = v_email,
      token = private.new_invite_token(),
      expires_at = now() + make_interval(days => private.setting('invite_validity_days')::integer),
      sent_at = null,
      send_count = 0
  where i.id = invite.id
  returning * into invite;
  return query select invite.id, invite.token, private.invite_url(invite.token), invite.expires_at;
end
$$;

create or replace function public.delete_professional_invite(p_invite_id uuid)
returns table (invite_id uuid)
language plpgsql
security definer
set search_path = ''
as $$
declare
  uid uuid := private.require_uid();
  invite public.professional_invites;
begin
  select * into invite from public.professional_invites i
  where i.id = p_invite_id and i.professional_id = uid
  for update;
  if not found then
    raise exception 'INVITE_NOT_FOUND: this invite does not exist' using errcode = 'PT404';
  end if;
  if invite.claimed_at is not null then
    raise exception 'INVITE_ALREADY_USED: this invite was already used' using errcode = 'PT409';
  end if;
  delete from public.professional_invites i where i.id = invite.id;
  return query select invite.id;
end
$$;

-- Sending an invite by e-mail (called by the send-professional-invite function with the
-- caller's token, so auth.uid() is the professional asking).
--
--   select * from public.prepare_invite_send(p_invite_id => $1)
--     Checks, writes nothing. Answers one row: invite_id, email (the recipient), url,
--     service_type, expires_at, send_count (sends so far), professional_name,
--     professional_language. Refusals, as the function should answer them:
--       PT401 "must be authenticated"                      -> 401
--       PT404 INVITE_NOT_FOUND (missing or someone else's) -> 404
--       PT409 INVITE_ALREADY_USED                          -> 409
--       PT410 INVITE_EXPIRED                               -> 410
--       PT429 INVITE_SEND_LIMIT (5 sends made)             -> 429 {"reason":"INVITE_SEND_LIMIT"}
--       PT429 SEND_THROTTLED, hint "retry after N seconds" (300 s after the last send)
--                                                          -> 429 {"retryAfterSeconds":N}
--   select * from public.record_invite_sent(p_invite_id => $1)
--     After a real delivery (not a dry run): the same checks under a row lock, then
--     sent_at = now() and send_count + 1. Answers invite_id, sent_at, send_count.
create or replace function private.check_invite_send(p_invite public.professional_invites) returns void
language plpgsql stable
set search_path = ''
as $$
declare
  wait_seconds integer;
begin
  if p_invite.claimed_at is not null then
    raise exception 'INVITE_ALREADY_USED: this invite was already used' using errcode = 'PT409';
  end if;
  if p_invite.expires_at <= now() then
    raise exception 'INVITE_EXPIRED: this invite expired' using errcode = 'PT410';
  end if;
  if p_invite.send_count >= private.setting('invite_send_limit')::integer then
    raise exception 'INVITE_SEND_LIMIT: this invite was emailed too many times' using errcode = 'PT429';
  end if;
  if p_invite.sent_at is not null then
    wait_seconds := ceil(extract(epoch from
      p_invite.sent_at + make_interval(secs => private.setting('invite_send_cooldown_seconds')::integer) - now()));
    if wait_seconds > 0 then
      raise exception 'SEND_THROTTLED: this invite was emailed very recently'
        using errcode = 'PT429', hint = format('retry after %s seconds', wait_seconds);
    end if;
  end if;
end
$$;

create or replace function public.prepare_invite_send(p_invite_id uuid)
returns table (invite_id uuid, email text, url text, service_type text, expires_at timestamptz,
               send_count integer, professional_name text, professional_language text)
language plpgsql
security definer
set search_path = ''
as $$
declare
  uid uuid := private.require_uid();
  invite public.professional_invites;
begin
  select * into invite from public.professional_invites i where i.id = p_invite_id and i.professional_id = uid;
  if not found then
    raise exception 'INVITE_NOT_FOUND: this invite does not exist' using errcode = 'PT404';
  end if;
  perform private.check_invite_send(invite);
  return query
    select invite.id, invite.email, private.invite_url(invite.token), invite.service_type, invite.expires_at,
           invite.send_count, p.full_name, p.language
    from public.profiles p where p.id = uid;
end
$$;

create or replace function public.record_invite_sent(p_invite_id uuid)
returns table (invite_id uuid, sent_at timestamptz, send_count integer)
language plpgsql
security definer
set search_path = ''
as $$
declare
  uid uuid := private.require_uid();
  invite public.professional_invites;
begin
  select * into invite from public.professional_invites i
  where i.id = p_invite_id and i.professional_id = uid
  for update;
  if not found then
    raise exception 'INVITE_NOT_FOUND: this invite does not exist' using errcode = 'PT404';
  end if;
  perform private.check_invite_send(invite);
  return query
    update public.professional_invites i set sent_at = now(), send_count = i.send_count + 1
    where i.id = invite.id
    returning i.id, i.sent_at, i.send_count;
end
$$;

-- The companion app claims a link invite for the signed-in account: the relation starts
-- active (the trainer is notified) and the invite is used up. The link is a bearer secret,
-- so whoever registered from it may claim it, whatever address they signed up with.
create or replace function public.accept_professional_invite(p_token text)
returns table (relation_id uuid, professional_id uuid, service_type text)
language plpgsql
security definer
set search_path = ''
as $$
declare
  uid uuid := private.require_uid();
  invite public.professional_invites;
  rel_id uuid;
begin
  select * into invite from public.professional_invites i where i.token = p_token for update;
  if not found then
    raise exception 'INVITE_NOT_FOUND: this invite does not exist' using errcode = 'PT404';
  end if;
  if invite.claimed_at is not null then
    raise exception 'INVITE_ALREADY_USED: this invite was already used' using errcode = 'PT409';
  end if;
  if invite.expires_at <= now() then
    raise exception 'INVITE_EXPIRED: this invite expired' using errcode = 'PT410';
  end if;
  if invite.professional_id = uid then
    raise exception 'An invite cannot be accepted by the professional who made it' using errcode = '22023';
  end if;

  insert into public.professional_clients (professional_id, client_id, service_type, status, accepted_at)
  values (invite.professional_id, uid, invite.service_type, 'active', now())
  on conflict on constraint professional_clients_unique_service
    do update set status = 'active'
  returning id into rel_id;

  update public.professional_invites i set claimed_at = now(), claimed_by = uid where i.id = invite.id;
  return query select rel_id, invite.professional_id, invite.service_type;
end
$$;

-- ---------------------------------------------------------------------------------------
-- Routines

-- Replaces a routine's patch and whole structure in one step: afterwards the routine holds
-- exactly the days, exercises and sets sent, under the ids sent, in the order sent. Rows
-- that stay are updated in place rather than deleted and inserted again, so the workouts
-- clients logged against an exercise keep pointing at it. Runs with the caller's rights,
-- so only the routine's trainer can do it, and ids of someone else's rows are refused.
create or replace function public.update_routine_with_days(p_routine_id uuid, p_patch jsonb, p_days jsonb)
returns void
language plpgsql
set search_path = ''
as $$
declare
  uid uuid := private.require_uid();
  routine public.routines;
  patch jsonb := coalesce(p_patch, '{}'::jsonb);
  day jsonb;
  day_pos bigint;
  exercise jsonb;
  exercise_pos bigint;
  set_row jsonb;
  set_pos bigint;
  day_ids uuid[] := '{}';
  exercise_ids uuid[] := '{}';
  set_ids uuid[] := '{}';
begin
  select * into routine from public.routines r where r.id = p_routine_id and r.trainer_id = uid for update;
  if not found then
    raise exception 'Routine not found' using errcode = 'P0002',
      detail = 'The routine is not on the server yet.';
  end if;
  if jsonb_typeof(patch) <> 'object' then
    raise exception 'p_patch must be an object' using errcode = '22023';
  end if;
  if p_days is null or jsonb_typeof(p_days) <> 'array' then
    raise exception 'p_days must be an array' using errcode = '22023';
  end if;

  update public.routines r set
    name = case when patch ? 'name' then patch ->> 'name' else r.name end,
    client_id = case when patch ? 'clientId' then nullif(patch ->> 'clientId', '')::uuid else r.client_id end,
    is_active = case when patch ? 'isActive' then coalesce((patch ->> 'isActive')::boolean, false) else r.is_active end,
    progression_type = case when patch ? 'progressionType' then nullif(patch ->> 'progressionType', '')
                            else r.progression_type end,
    updated_at = now()
  where r.id = p_routine_id
  returning * into routine;

  for day, day_pos in select value, ordinality - 1 from jsonb_array_elements(p_days) with ordinality loop
    if jsonb_typeof(day) <> 'object' or nullif(day ->> 'id', '') is null then
      raise exception 'Every day needs an id' using errcode = '22023';
    end if;
    day_ids := day_ids || (day ->> 'id')::uuid;
    insert into public.routine_days as d (id, routine_id, day_name, weekday, "order")
    values ((day ->> 'id')::uuid, p_routine_id, coalesce(day ->> 'dayName', ''),
            (day ->> 'weekday')::smallint, day_pos)
    on conflict (id) do update
      set routine_id = excluded.routine_id, day_name = excluded.day_name, weekday = excluded.weekday,
          "order" = excluded."order";

    for exercise, exercise_pos in
      select value, ordinality - 1 from jsonb_array_elements(coalesce(day -> 'exercises', '[]'::jsonb)) with ordinality
    loop
      if jsonb_typeof(exercise) <> 'object' or nullif(exercise ->> 'id', '') is null then
        raise exception 'Every exercise needs an id' using errcode = '22023';
      end if;
      exercise_ids := exercise_ids || (exercise ->> 'id')::uuid;
      insert into public.exercises as e (id, routine_day_id, name, youtube_url, sets, reps, weight, rest_seconds,
                                         target_rpe, notes, "order")
      values ((exercise ->> 'id')::uuid, (day ->> 'id')::uuid, coalesce(exercise ->> 'name', ''),
              nullif(btrim(exercise ->> 'youtubeUrl'), ''), coalesce((exercise ->> 'sets')::integer, 0),
              coalesce(exercise ->> 'reps', ''), exercise ->> 'weight', (exercise ->> 'restSeconds')::integer,
              (exercise ->> 'targetRpe')::integer, nullif(btrim(exercise ->> 'notes'), ''), exercise_pos)
      on conflict (id) do update
        set routine_day_id = excluded.routine_day_id, name = excluded.name, youtube_url = excluded.youtube_url,
            sets = excluded.sets, reps = excluded.reps, weight = excluded.weight,
            rest_seconds = excluded.rest_seconds, target_rpe = excluded.target_rpe, notes = excluded.notes,
            "order" = excluded."order";

      for set_row, set_pos in
        select value, ordinality from jsonb_array_elements(coalesce(exercise -> 'exerciseSets', '[]'::jsonb)) with ordinality
      loop
        if jsonb_typeof(set_row) <> 'object' or nullif(set_row ->> 'id', '') is null then
          raise exception 'Every set needs an id' using errcode = '22023';
        end if;
        set_ids := set_ids || (set_row ->> 'id')::uuid;
        insert into public.exercise_sets as s (id, exercise_id, set_number, reps, target_reps, target_weight,
                                               target_rpe, rest_seconds, set_type, notes)
        values ((set_row ->> 'id')::uuid, (exercise ->> 'id')::uuid, set_pos, btrim(coalesce(set_row ->> 'reps', '')),
                private.parse_target_reps(set_row ->> 'reps'), nullif(btrim(set_row ->> 'weight'), ''),
                (set_row ->> 'targetRpe')::integer, (set_row ->> 'restSeconds')::integer,
                coalesce(set_row ->> 'setType', 'working'), nullif(btrim(set_row ->> 'notes'), ''))
        on conflict (id) do update
          set exercise_id = excluded.exercise_id, set_number = excluded.set_number, reps = excluded.reps,
              target_reps = excluded.target_reps, target_weight = excluded.target_weight,
              target_rpe = excluded.target_rpe, rest_seconds = excluded.rest_seconds,
              set_type = excluded.set_type, notes = excluded.notes;
      end loop;
    end loop;
  end loop;

  -- Whatever of the routine was not sent goes.
  delete from public.exercise_sets s
  using public.exercises e, public.routine_days d
  where s.exercise_id = e.id and e.routine_day_id = d.id and d.routine_id = p_routine_id
    and not (s.id = any (set_ids));
  delete from public.exercises e
  using public.routine_days d
  where e.routine_day_id = d.id and d.routine_id = p_routine_id and not (e.id = any (exercise_ids));
  delete from public.routine_days d where d.routine_id = p_routine_id and not (d.id = any (day_ids));

  -- A gym client follows one active routine at a time.
  if routine.is_active and routine.client_id is not null and exists (
       select 1 from public.professional_clients pc
       where pc.professional_id = uid and pc.client_id = routine.client_id
         and pc.service_type = 'training' and pc.gym_id is not null) then
    update public.routines r set is_active = false, updated_at = now()
    where r.trainer_id = uid and r.client_id = routine.client_id and r.id <> routine.id and r.is_active;
  end if;
end
$$;

-- ---------------------------------------------------------------------------------------
-- Profile and account

create or replace function public.merge_notification_prefs(p_patch jsonb)
returns jsonb
language plpgsql
set search_path = ''
as $$
declare
  uid uuid := private.require_uid();
  merged jsonb;
begin
  if p_patch is null or jsonb_typeof(p_patch) <> 'object' then
    raise exception 'Notification preferences must be an object' using errcode = '22023';
  end if;
  if exists (select 1 from jsonb_each(p_patch) e
             where jsonb_typeof(e.value) <> 'boolean' or char_length(e.key) not between 1 and 64) then
    raise exception 'Each notification preference must be true or false' using errcode = '22023';
  end if;
  update public.profiles p set notification_prefs = p.notification_prefs || p_patch
  where p.id = uid
  returning p.notification_prefs into merged;
  if merged is null then
    raise exception 'Profile not found' using errcode = 'P0002';
  end if;
  return merged;
end
$$;

create or replace function public.touch_last_seen()
returns void
language plpgsql
set search_path = ''
as $$
declare
  uid uuid := private.require_uid();
begin
  update public.profiles p set last_seen_at = now() where p.id = uid;
end
$$;

-- The display name of another professional of one of the caller's clients, only while the
-- client shares data between its professionals. Null when it may not be told.
create or replace function public.cross_professional_name(p_professional_id uuid, p_client_id uuid)
returns text
language plpgsql
stable
security definer
set search_path = ''
as $$
declare
  uid uuid := private.require_uid();
begin
  if p_professional_id = uid
     or not private.shares_meal_plans_with(uid, p_client_id)
     or not exists (select 1 from public.professional_clients pc
                    where pc.professional_id = p_professional_id and pc.client_id = p_client_id
                      and pc.status = 'active' and pc.share_cross_data) then
    return null;
  end if;
  return (select nullif(btrim(p.full_name), '') from public.profiles p where p.id = p_professional_id);
end
$$;

-- Deletes the caller's account and, through it, everything the account owns. Refused while
-- the caller is the only active owner of a gym.
create or replace function public.delete_account()
returns void
language plpgsql
security definer
set search_path = ''
as $$
declare
  uid uuid := private.require_uid();
begin
  if exists (
       select 1 from public.gym_memberships m
       where m.profile_id = uid and m.role = 'owner' and m.status = 'active'
         and not exists (select 1 from public.gym_memberships o
                         where o.gym_id = m.gym_id and o.profile_id <> uid
                           and o.role = 'owner' and o.status = 'active')) then
    raise exception 'You are the only owner of one or more gyms: transfer or close them before deleting your account.'
      using errcode = '23503', hint = 'Transfer or close your gyms first.';
  end if;
  delete from auth.users u where u.id = uid;
end
$$;

-- ---------------------------------------------------------------------------------------
-- Who may call what: signed-in users only (they act on their own account, so even the
-- service role has no use for them), whatever the defaults grant.

revoke all on all functions in schema private from public;
grant execute on function private.require_uid(), private.normalized_email(text), private.setting(text),
  private.parse_target_reps(text), private.invite_url(text), private.check_invite_send(public.professional_invites)
  to authenticated, service_role;

revoke all on function
  public.invite_client(text),
  public.resend_invitation(uuid),
  public.create_professional_invite(text, text),
  public.update_professional_invite_email(uuid, text),
  public.delete_professional_invite(uuid),
  public.prepare_invite_send(uuid),
  public.record_invite_sent(uuid),
  public.accept_professional_invite(text),
  public.update_routine_with_days(uuid, jsonb, jsonb),
  public.merge_notification_prefs(jsonb),
  public.touch_last_seen(),
  public.cross_professional_name(uuid, uuid),
  public.delete_account()
  from public, anon, service_role;

grant execute on function
  public.invite_client(text),
  public.resend_invitation(uuid),
  public.create_professional_invite(text, text),
  public.update_professional_invite_email(uuid, text),
  public.delete_professional_invite(uuid),
  public.prepare_invite_send(uuid),
  public.record_invite_sent(uuid),
  public.accept_professional_invite(text),
  public.update_routine_with_days(uuid, jsonb, jsonb),
  public.merge_notification_prefs(jsonb),
  public.touch_last_seen(),
  public.cross_professional_name(uuid, uuid),
  public.delete_account()
  to authenticated;
