-- Row-level security. Every table denies by default; policies are for signed-in users
-- only (`to authenticated`), and the anonymous role has no privileges on any table.
--
-- Who sees what:
--   * A user reads and edits their own profile; a professional reads the profiles of its
--     clients with an active or inactive relation (a pending invitation shows nothing of the
--     invitee until they accept); a client reads the profiles of every professional related
--     to them, pending included, so they can see who invited them.
--   * Relations are read by both sides; only the client changes one (accept, decline, end,
--     data sharing) and the professional may withdraw a pending one. They are created only
--     by the invite procedures.
--   * A trainer reads and writes only its own routine trees; a client reads the routines
--     assigned to it. A routine can be assigned only to a client whose training relation
--     with the trainer is active.
--   * A client writes its own workout logs; a trainer reads them only while the client's
--     training relation with that trainer is active.
--   * Meal plans are written by the nutritionist of an active nutrition relation, read by
--     the client, and read by a trainer only while its training relation is active and
--     shares data and the client has an active nutrition relation that shares data.
--   * Notifications and invites are read by their owner and written only by procedures.
--   * Gyms are read by their members and managed by their owners.

grant usage on schema private to authenticated, service_role;

-- Relation tests used by policies. SECURITY DEFINER so that a policy on one table can look
-- at another without running into that table's own policies (and without recursion).
create or replace function private.has_active_relation(p_professional uuid, p_client uuid, p_service text)
returns boolean
language sql stable security definer
set search_path = ''
as $$
  select exists (
    select 1 from public.professional_clients pc
    where pc.professional_id = p_professional and pc.client_id = p_client
      and pc.service_type = p_service and pc.status = 'active')
$$;

create or replace function private.is_professional_of(p_professional uuid, p_client uuid, p_statuses text[])
returns boolean
language sql stable security definer
set search_path = ''
as $$
  select exists (
    select 1 from public.professional_clients pc
    where pc.professional_id = p_professional and pc.client_id = p_client
      and pc.status = any (p_statuses))
$$;

create or replace function private.shares_meal_plans_with(p_trainer uuid, p_client uuid)
returns boolean
language sql stable security definer
set search_path = ''
as $$
  select exists (
      select 1 from public.professional_clients pc
      where pc.professional_id = p_trainer and pc.client_id = p_client
        and pc.service_type = 'training' and pc.status = 'active' and pc.share_cross_data)
    and exists (
      select 1 from public.professional_clients pc
      where pc.client_id = p_client and pc.service_type = 'nutrition'
        and pc.status = 'active' and pc.share_cross_data)
$$;

create or replace function private.is_gym_member(p_gym uuid, p_profile uuid)
returns boolean
language sql stable security definer
set search_path = ''
as $$
  select exists (
    select 1 from public.gym_memberships m
    where m.gym_id = p_gym and m.profile_id = p_profile and m.status = 'active')
$$;

create or replace function private.is_gym_owner(p_gym uuid, p_profile uuid)
returns boolean
language sql stable security definer
set search_path = ''
as $$
  select exists (
    select 1 from public.gym_memberships m
    where m.gym_id = p_gym and m.profile_id = p_profile and m.role = 'owner' and m.status = 'active')
$$;

-- Routine tree access: 'write' for the routine's trainer, 'read' also for its client.
create or replace function private.routine_access(p_routine uuid, p_profile uuid, p_write boolean)
returns boolean
language sql stable security definer
set search_path = ''
as $$
  select exists (
    select 1 from public.routines r
    where r.id = p_routine
      and (r.trainer_id = p_profile or (not p_write and r.client_id = p_profile)))
$$;

create or replace function private.day_access(p_day uuid, p_profile uuid, p_write boolean)
returns boolean
language sql stable security definer
set search_path = ''
as $$
  select exists (
    select 1 from public.routine_days d join public.routines r on r.id = d.routine_id
    where d.id = p_day
      and (r.trainer_id = p_profile or (not p_write and r.client_id = p_profile)))
$$;

create or replace function private.exercise_access(p_exercise uuid, p_profile uuid, p_write boolean)
returns boolean
language sql stable security definer
set search_path = ''
as $$
  select exists (
    select 1 from public.exercises e
      join public.routine_days d on d.id = e.routine_day_id
      join public.routines r on r.id = d.routine_id
    where e.id = p_exercise
      and (r.trainer_id = p_profile or (not p_write and r.client_id = p_profile)))
$$;

revoke all on all functions in schema private from public;
grant execute on function
  private.has_active_relation(uuid, uuid, text),
  private.is_professional_of(uuid, uuid, text[]),
  private.shares_meal_plans_with(uuid, uuid),
  private.is_gym_member(uuid, uuid),
  private.is_gym_owner(uuid, uuid),
  private.routine_access(uuid, uuid, boolean),
  private.day_access(uuid, uuid, boolean),
  private.exercise_access(uuid, uuid, boolean)
  to authenticated, service_role;

-- ---------------------------------------------------------------------------------------
-- Deny by default

alter table public.profiles enable row level security;
alter table public.gyms enable row level security;
alter table public.gym_memberships enable row level security;
alter table public.professional_clients enable row level security;
alter table public.routines enable row level security;
alter table public.routine_days enable row level security;
alter table public.exercises enable row level security;
alter table public.exercise_sets enable row level security;
alter table public.exercise_logs enable row level security;
alter table public.exercise_set_logs enable row level security;
alter table public.notifications enable row level security;
alter table public.professional_invites enable row level security;
alter table public.meal_plans enable row level security;

revoke all on all tables in schema public from anon;
revoke all on all sequences in schema public from anon;
alter default privileges in schema public revoke all on tables from anon;

-- Written only by procedures and triggers.
revoke insert, update, delete, truncate on public.notifications, public.professional_invites
  from authenticated;
revoke truncate, references, trigger on all tables in schema public from authenticated;

-- ---------------------------------------------------------------------------------------
-- profiles

create policy profiles_select on public.profiles for select to authenticated
  using (
    id = (select auth.uid())
    or private.is_professional_of((select auth.uid()), id, array['active', 'inactive'])
    or private.is_professional_of(id, (select auth.uid()), array['pending', 'active', 'inactive']));

create policy profiles_insert on public.profiles for insert to authenticated
  with check (id = (select auth.uid()));

create policy profiles_update on public.profiles for update to authenticated
  using (id = (select auth.uid()))
  with check (id = (select auth.uid()));

-- The caller's own account address (nothing for anyone else's id).
create or replace function private.own_account_email(p_user uuid) returns text
language sql stable security definer
set search_path = ''
as $$
  select coalesce((select lower(u.email) from auth.users u
                   where u.id = p_user and p_user = (select auth.uid())), '')
$$;
revoke all on function private.own_account_email(uuid) from public;
grant execute on function private.own_account_email(uuid) to authenticated;

-- What a user may change of their own profile. The address follows the account (changed
-- through the auth service with a confirmation); the role may be chosen once, as trainer
-- or client, while it is unconfirmed. Values a user may not change are kept, not refused,
-- so that a device pushing its whole profile row still saves the fields it may change.
create or replace function private.guard_profile_write() returns trigger
language plpgsql
set search_path = ''
as $$
begin
  if current_user not in ('anon', 'authenticated') then
    return new;
  end if;
  if tg_op = 'INSERT' then
    new.email := private.own_account_email(new.id);
    if new.role not in ('trainer', 'client') then
      new.role := 'client';
    end if;
    new.role_confirmed := false;
    new.last_seen_at := null;
    new.created_at := now();
    return new;
  end if;
  new.id := old.id;
  new.email := old.email;
  new.created_at := old.created_at;
  if new.role is distinct from old.role
     and (old.role_confirmed or new.role not in ('trainer', 'client')) then
    new.role := old.role;
  end if;
  new.role_confirmed := old.role_confirmed or new.role_confirmed;
  return new;
end
$$;

create trigger profiles_guard before insert or update on public.profiles
  for each row execute function private.guard_profile_write();

-- ---------------------------------------------------------------------------------------
-- gyms and memberships

create policy gyms_select on public.gyms for select to authenticated
  using (private.is_gym_member(id, (select auth.uid())));
create policy gyms_insert on public.gyms for insert to authenticated
  with check (created_by = (select auth.uid()));
create policy gyms_update on public.gyms for update to authenticated
  using (private.is_gym_owner(id, (select auth.uid())))
  with check (private.is_gym_owner(id, (select auth.uid())));
create policy gyms_delete on public.gyms for delete to authenticated
  using (private.is_gym_owner(id, (select auth.uid())));

-- The creator of a gym becomes its first owner.
create or replace function private.add_gym_creator_as_owner() returns trigger
language plpgsql
security definer
set search_path = ''
as $$
begin
  if new.created_by is not null then
    insert into public.gym_memberships (gym_id, profile_id, role, status)
    values (new.id, new.created_by, 'owner', 'active')
    on conflict (gym_id, profile_id) do nothing;
  end if;
  return null;
end
$$;
revoke all on function private.add_gym_creator_as_owner() from public;

create trigger gyms_add_owner after insert on public.gyms
  for each row execute function private.add_gym_creator_as_owner();

create policy gym_memberships_select on public.gym_memberships for select to authenticated
  using (profile_id = (select auth.uid()) or private.is_gym_owner(gym_id, (select auth.uid())));
create policy gym_memberships_insert on public.gym_memberships for insert to authenticated
  with check (private.is_gym_owner(gym_id, (select auth.uid())));
create policy gym_memberships_update on public.gym_memberships for update to authenticated
  using (private.is_gym_owner(gym_id, (select auth.uid())))
  with check (private.is_gym_owner(gym_id, (select auth.uid())));
create policy gym_memberships_delete on public.gym_memberships for delete to authenticated
  using (profile_id = (select auth.uid()) or private.is_gym_owner(gym_id, (select auth.uid())));

-- ---------------------------------------------------------------------------------------
-- professional_clients

create policy professional_clients_select on public.professional_clients for select to authenticated
  using (professional_id = (select auth.uid()) or client_id = (select auth.uid()));

create policy professional_clients_update on public.professional_clients for update to authenticated
  using (client_id = (select auth.uid()))
  with check (client_id = (select auth.uid()));

create policy professional_clients_delete on public.professional_clients for delete to authenticated
  using (status = 'pending'
         and (professional_id = (select auth.uid()) or client_id = (select auth.uid())));

-- A client may accept a pending relation, decline it, end an active one and choose whether
-- it shares data; nothing else of the row changes through the table API.
create or replace function private.guard_relation_update() returns trigger
language plpgsql
set search_path = ''
as $$
begin
  if new.status = 'active' and old.status <> 'active' then
    new.accepted_at := now();
  end if;
  if current_user not in ('anon', 'authenticated') then
    return new;
  end if;
  if new.id <> old.id or new.professional_id <> old.professional_id or new.client_id <> old.client_id
     or new.service_type <> old.service_type or new.gym_id is distinct from old.gym_id
     or new.invited_at <> old.invited_at or new.created_at <> old.created_at then
    raise exception 'Only the status and data sharing of a relation can be changed'
      using errcode = '42501';
  end if;
  if new.status <> old.status and not (
       (old.status = 'pending' and new.status in ('active', 'inactive'))
       or (old.status = 'active' and new.status = 'inactive')) then
    raise exception 'A relation cannot go from % to %', old.status, new.status
      using errcode = '42501', hint = 'A new invitation is needed to resume an ended relation.';
  end if;
  if new.status = old.status then
    new.accepted_at := old.accepted_at;
  end if;
  return new;
end
$$;

create trigger professional_clients_guard before update on public.professional_clients
  for each row execute function private.guard_relation_update();

-- ---------------------------------------------------------------------------------------
-- Routine trees

create policy routines_select on public.routines for select to authenticated
  using (trainer_id = (select auth.uid()) or client_id = (select auth.uid()));
create policy routines_insert on public.routines for insert to authenticated
  with check (trainer_id = (select auth.uid()));
create policy routines_update on public.routines for update to authenticated
  using (trainer_id = (select auth.uid()))
  with check (trainer_id = (select auth.uid()));
create policy routines_delete on public.routines for delete to authenticated
  using (trainer_id = (select auth.uid()));

-- A routine may be given only to a client whose training relation with its trainer is
-- active. A routine that already belongs to a client keeps it (it can still be renamed or
-- deactivated after the relation ended), and the refusal is a permission error so the
-- device parks the change with the reason its sync status shows.
create or replace function private.check_routine_assignment() returns trigger
language plpgsql
security definer
set search_path = ''
as $$
begin
  if new.client_id is null then
    return new;
  end if;
  if tg_op = 'UPDATE' and new.client_id = old.client_id and new.trainer_id = old.trainer_id then
    return new;
  end if;
  -- The insert half of an upsert of an existing row: same rule as the update.
  if tg_op = 'INSERT' and exists (
       select 1 from public.routines r
       where r.id = new.id and r.client_id = new.client_id and r.trainer_id = new.trainer_id) then
    return new;
  end if;
  if not private.has_active_relation(new.trainer_id, new.client_id, 'training') then
    raise exception 'new row violates row-level security policy for table "routines"'
      using errcode = '42501',
            detail = 'A routine can be assigned only to an active client of its trainer.';
  end if;
  return new;
end
$$;
revoke all on function private.check_routine_assignment() from public;

create trigger routines_check_assignment before insert or update on public.routines
  for each row execute function private.check_routine_assignment();

create policy routine_days_select on public.routine_days for select to authenticated
  using (private.routine_access(routine_id, (select auth.uid()), false));
create policy routine_days_insert on public.routine_days for insert to authenticated
  with check (private.routine_access(routine_id, (select auth.uid()), true));
create policy routine_days_update on public.routine_days for update to authenticated
  using (private.routine_access(routine_id, (select auth.uid()), true))
  with check (private.routine_access(routine_id, (select auth.uid()), true));
create policy routine_days_delete on public.routine_days for delete to authenticated
  using (private.routine_access(routine_id, (select auth.uid()), true));

create policy exercises_select on public.exercises for select to authenticated
  using (private.day_access(routine_day_id, (select auth.uid()), false));
create policy exercises_insert on public.exercises for insert to authenticated
  with check (private.day_access(routine_day_id, (select auth.uid()), true));
create policy exercises_update on public.exercises for update to authenticated
  using (private.day_access(routine_day_id, (select auth.uid()), true))
  with check (private.day_access(routine_day_id, (select auth.uid()), true));
create policy exercises_delete on public.exercises for delete to authenticated
  using (private.day_access(routine_day_id, (select auth.uid()), true));

create policy exercise_sets_select on public.exercise_sets for select to authenticated
  using (private.exercise_access(exercise_id, (select auth.uid()), false));
create policy exercise_sets_insert on public.exercise_sets for insert to authenticated
  with check (private.exercise_access(exercise_id, (select auth.uid()), true));
create policy exercise_sets_update on public.exercise_sets for update to authenticated
  using (private.exercise_access(exercise_id, (select auth.uid()), true))
  with check (private.exercise_access(exercise_id, (select auth.uid()), true));
create policy exercise_sets_delete on public.exercise_sets for delete to authenticated
  using (private.exercise_access(exercise_id, (select auth.uid()), true));

-- ---------------------------------------------------------------------------------------
-- Workout logs: the client's own; its active trainers read them.

create policy exercise_logs_select on public.exercise_logs for select to authenticated
  using (client_id = (select auth.uid())
         or private.has_active_relation((select auth.uid()), client_id, 'training'));
create policy exercise_logs_insert on public.exercise_logs for insert to authenticated
  with check (client_id = (select auth.uid())
              and (exercise_id is null or private.exercise_access(exercise_id, (select auth.uid()), false)));
create policy exercise_logs_update on public.exercise_logs for update to authenticated
  using (client_id = (select auth.uid()))
  with check (client_id = (select auth.uid())
              and (exercise_id is null or private.exercise_access(exercise_id, (select auth.uid()), false)));
create policy exercise_logs_delete on public.exercise_logs for delete to authenticated
  using (client_id = (select auth.uid()));

create policy exercise_set_logs_select on public.exercise_set_logs for select to authenticated
  using (client_id = (select auth.uid())
         or private.has_active_relation((select auth.uid()), client_id, 'training'));
create policy exercise_set_logs_insert on public.exercise_set_logs for insert to authenticated
  with check (client_id = (select auth.uid())
              and (exercise_id is null or private.exercise_access(exercise_id, (select auth.uid()), false))
              and (exercise_log_id is null or exists (
                     select 1 from public.exercise_logs l
                     where l.id = exercise_log_id and l.client_id = (select auth.uid()))));
create policy exercise_set_logs_update on public.exercise_set_logs for update to authenticated
  using (client_id = (select auth.uid()))
  with check (client_id = (select auth.uid())
              and (exercise_id is null or private.exercise_access(exercise_id, (select auth.uid()), false))
              and (exercise_log_id is null or exists (
                     select 1 from public.exercise_logs l
                     where l.id = exercise_log_id and l.client_id = (select auth.uid()))));
create policy exercise_set_logs_delete on public.exercise_set_logs for delete to authenticated
  using (client_id = (select auth.uid()));

-- ---------------------------------------------------------------------------------------
-- Notifications and invites: read by their owner.

create policy notifications_select on public.notifications for select to authenticated
  using (profile_id = (select auth.uid()));

create policy professional_invites_select on public.professional_invites for select to authenticated
  using (professional_id = (select auth.uid()));

-- ---------------------------------------------------------------------------------------
-- Meal plans

create policy meal_plans_select on public.meal_plans for select to authenticated
  using (client_id = (select auth.uid())
         or (professional_id = (select auth.uid())
             and private.has_active_relation((select auth.uid()), client_id, 'nutrition'))
         or private.shares_meal_plans_with((select auth.uid()), client_id));
create policy meal_plans_insert on public.meal_plans for insert to authenticated
  with check (professional_id = (select auth.uid())
              and private.has_active_relation((select auth.uid()), client_id, 'nutrition'));
create policy meal_plans_update on public.meal_plans for update to authenticated
  using (professional_id = (select auth.uid())
         and private.has_active_relation((select auth.uid()), client_id, 'nutrition'))
  with check (professional_id = (select auth.uid())
              and private.has_active_relation((select auth.uid()), client_id, 'nutrition'));
create policy meal_plans_delete on public.meal_plans for delete to authenticated
  using (professional_id = (select auth.uid())
         and private.has_active_relation((select auth.uid()), client_id, 'nutrition'));
