-- Privacy and abuse limits.
--
-- * A professional reads a client's profile while the relation is active, and keeps reading
--   it after the relation ended only when it once was active (a former client). Declining an
--   invitation makes the relation inactive too, but such a relation was never active and
--   shows nothing of the invitee.
-- * Only professionals (trainers and nutritionists) create gyms: the creator becomes an
--   owner, and owners count as professionals, so a client must not make itself one.
-- * A declined invitation may be sent again only after the reminder cooldown.
-- * Completing a routine day tells the trainer once per routine day and calendar day (UTC).
-- * Avatar objects are read by URL through the public route; the table API lists only the
--   caller's own folder, so nobody can enumerate who has a picture.

insert into private.settings (key, value) values
  ('reinvite_cooldown_seconds', '86400')
on conflict (key) do nothing;

-- ---------------------------------------------------------------------------------------
-- Profiles

create or replace function private.is_current_or_former_professional_of(p_professional uuid, p_client uuid)
returns boolean
language sql stable security definer
set search_path = ''
as $$
  select exists (
    select 1 from public.professional_clients pc
    where pc.professional_id = p_professional and pc.client_id = p_client
      and (pc.status = 'active' or (pc.status = 'inactive' and pc.accepted_at is not null)))
$$;
revoke all on function private.is_current_or_former_professional_of(uuid, uuid) from public;
grant execute on function private.is_current_or_former_professional_of(uuid, uuid) to authenticated, service_role;

drop policy profiles_select on public.profiles;
create policy profiles_select on public.profiles for select to authenticated
  using (
    id = (select auth.uid())
    or private.is_current_or_former_professional_of((select auth.uid()), id)
    or private.is_professional_of(id, (select auth.uid()), array['pending', 'active', 'inactive']));

-- ---------------------------------------------------------------------------------------
-- Gyms

create or replace function private.has_professional_role(p_profile uuid) returns boolean
language sql stable security definer
set search_path = ''
as $$
  select exists (select 1 from public.profiles p
                 where p.id = p_profile and p.role in ('trainer', 'nutritionist'))
$$;
revoke all on function private.has_professional_role(uuid) from public;
grant execute on function private.has_professional_role(uuid) to authenticated, service_role;

drop policy gyms_insert on public.gyms;
create policy gyms_insert on public.gyms for insert to authenticated
  with check (created_by = (select auth.uid()) and private.has_professional_role((select auth.uid())));

-- ---------------------------------------------------------------------------------------
-- Invitations: a declined invitation is not sent again before the cooldown.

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
  wait_seconds integer;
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
    -- A former client may be invited again at once; one who declined only after the cooldown.
    if existing.accepted_at is null then
      wait_seconds := ceil(extract(epoch from
        existing.invited_at + make_interval(secs => private.setting('reinvite_cooldown_seconds')::integer) - now()));
      if wait_seconds > 0 then
        raise exception 'RESEND_TOO_SOON: this client declined an invitation less than 24 hours ago'
          using errcode = 'PT429', hint = format('retry after %s seconds', wait_seconds);
      end if;
    end if;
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

-- ---------------------------------------------------------------------------------------
-- Completed routine days: one notice per routine day and day.

create table private.routine_day_completions (
  routine_day_id uuid not null references public.routine_days (id) on delete cascade,
  completed_on date not null,
  primary key (routine_day_id, completed_on)
);

create or replace function public.complete_routine_day(p_routine_day_id uuid)
returns void
language plpgsql
security definer
set search_path = ''
as $$
declare
  uid uuid := private.require_uid();
  found_day record;
begin
  select d.id as day_id, d.day_name, d.weekday, r.id as routine_id, r.name as routine_name, r.trainer_id
  into found_day
  from public.routine_days d join public.routines r on r.id = d.routine_id
  where d.id = p_routine_day_id and r.client_id = uid;
  if not found then
    raise exception 'Routine day not found' using errcode = 'P0002';
  end if;
  if not private.has_active_relation(found_day.trainer_id, uid, 'training') then
    return;
  end if;
  insert into private.routine_day_completions (routine_day_id, completed_on)
  values (found_day.day_id, (now() at time zone 'UTC')::date)
  on conflict do nothing;
  if not found then
    return;
  end if;
  perform private.notify(found_day.trainer_id, 'client_completed_workout', jsonb_build_object(
    'clientId', uid,
    'clientName', private.display_name(uid),
    'routineId', found_day.routine_id,
    'routineName', found_day.routine_name,
    'routineDayId', found_day.day_id,
    'dayName', found_day.day_name,
    'weekday', found_day.weekday));
end
$$;

revoke all on function public.complete_routine_day(uuid) from public, anon, service_role;
grant execute on function public.complete_routine_day(uuid) to authenticated;

-- ---------------------------------------------------------------------------------------
-- Avatars

drop policy avatars_read on storage.objects;
create policy avatars_read on storage.objects for select to authenticated
  using (bucket_id = 'avatars' and storage.foldername(name) = array[(select auth.uid())::text]);
