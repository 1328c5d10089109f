-- Notifications for professionals about their clients' activity. Each new row is broadcast
-- on the owner's private realtime topic `user:<profile id>` as event `notification` with
-- payload {id, type, data, created_at}; only that user may listen there.
--
-- Payload data by type (what the desktop renders):
--   client_accepted_invite    clientId, clientName, relationId, serviceType
--   client_completed_workout  clientId, clientName, routineId, routineName, routineDayId, dayName, weekday
--   client_hard_rating        clientId, clientName, exerciseId, exerciseName, exerciseLogId
--   client_inactive           clientId, clientName, days
--   weekly_training_report    completedWorkouts, activeClients, weekStart
-- A type the profile switched off in notification_prefs is not created.

create or replace function private.notify(p_profile uuid, p_type text, p_data jsonb) returns uuid
language plpgsql
security definer
set search_path = ''
as $$
declare
  new_id uuid;
begin
  if exists (select 1 from public.profiles p
             where p.id = p_profile and p.notification_prefs -> p_type = 'false'::jsonb) then
    return null;
  end if;
  insert into public.notifications (profile_id, type, data)
  values (p_profile, p_type, jsonb_strip_nulls(coalesce(p_data, '{}'::jsonb)))
  returning id into new_id;
  return new_id;
end
$$;

create or replace function private.broadcast_notification() returns trigger
language plpgsql
security definer
set search_path = ''
as $$
begin
  perform realtime.send(
    jsonb_build_object('id', new.id, 'type', new.type, 'data', new.data, 'created_at', new.created_at),
    'notification',
    'user:' || new.profile_id::text,
    true);
  return null;
end
$$;

create trigger notifications_broadcast after insert on public.notifications
  for each row execute function private.broadcast_notification();

-- Only the user itself may join (and so read) its private topic.
create policy user_topic_read on realtime.messages for select to authenticated
  using (realtime.messages.extension = 'broadcast'
         and (select realtime.topic()) = 'user:' || (select auth.uid())::text
         and realtime.messages.topic = (select realtime.topic()));

-- ---------------------------------------------------------------------------------------
-- A client accepted: a relation became active (a direct invitation accepted, or a link
-- invite claimed).

create or replace function private.on_relation_accepted() returns trigger
language plpgsql
security definer
set search_path = ''
as $$
begin
  if new.status = 'active' and (tg_op = 'INSERT' or old.status = 'pending') then
    perform private.notify(new.professional_id, 'client_accepted_invite', jsonb_build_object(
      'clientId', new.client_id,
      'clientName', private.display_name(new.client_id),
      'relationId', new.id,
      'serviceType', new.service_type));
  end if;
  return null;
end
$$;

create trigger professional_clients_accepted after insert or update of status on public.professional_clients
  for each row execute function private.on_relation_accepted();

-- ---------------------------------------------------------------------------------------
-- A client finished a day of one of its routines (called by the companion app). The
-- routine's trainer is told while the training relation is active.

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
  if private.has_active_relation(found_day.trainer_id, uid, 'training') then
    perform private.notify(found_day.trainer_id, 'client_completed_workout', jsonb_build_object(
      'clientId', uid,
      'clientName', private.display_name(uid),
      'routineId', found_day.routine_id,
      'routineName', found_day.routine_name,
      'routineDayId', found_day.day_id,
      'dayName', found_day.day_name,
      'weekday', found_day.weekday));
  end if;
end
$$;

-- ---------------------------------------------------------------------------------------
-- A client rated an exercise "hard": the trainer of the routine it belongs to is told
-- while the training relation is active.

create or replace function private.on_hard_rating() returns trigger
language plpgsql
security definer
set search_path = ''
as $$
declare
  owner record;
begin
  if new.difficulty_level <> 'hard' or (tg_op = 'UPDATE' and old.difficulty_level = 'hard')
     or new.exercise_id is null then
    return null;
  end if;
  select r.trainer_id, e.name into owner
  from public.exercises e
    join public.routine_days d on d.id = e.routine_day_id
    join public.routines r on r.id = d.routine_id
  where e.id = new.exercise_id;
  if found and private.has_active_relation(owner.trainer_id, new.client_id, 'training') then
    perform private.notify(owner.trainer_id, 'client_hard_rating', jsonb_build_object(
      'clientId', new.client_id,
      'clientName', private.display_name(new.client_id),
      'exerciseId', new.exercise_id,
      'exerciseName', coalesce(nullif(btrim(new.exercise_name_snapshot), ''), owner.name),
      'exerciseLogId', new.id));
  end if;
  return null;
end
$$;

create trigger exercise_logs_hard_rating after insert or update of difficulty_level on public.exercise_logs
  for each row execute function private.on_hard_rating();

-- ---------------------------------------------------------------------------------------
-- Scheduled jobs (run by the service's scheduler as a privileged role, e.g. daily and on
-- Mondays): select public.notify_inactive_clients(); select public.send_weekly_training_reports();

-- Tells each trainer about active clients who have not logged a workout for p_days days
-- (counted from their last workout, or from accepting when they never logged one), once
-- per quiet spell. Answers the number of notifications created.
create or replace function public.notify_inactive_clients(p_days integer default 7)
returns integer
language plpgsql
security definer
set search_path = ''
as $$
declare
  quiet record;
  created integer := 0;
begin
  if p_days is null or p_days < 1 then
    raise exception 'p_days must be at least 1' using errcode = '22023';
  end if;
  for quiet in
    select pc.professional_id, pc.client_id, s.since
    from public.professional_clients pc
      cross join lateral (
        select coalesce((select max(l.logged_at) from public.exercise_logs l where l.client_id = pc.client_id),
                        pc.accepted_at, pc.invited_at) as since) s
    where pc.status = 'active' and pc.service_type = 'training'
      and s.since <= now() - make_interval(days => p_days)
      and not exists (
        select 1 from public.notifications n
        where n.profile_id = pc.professional_id and n.type = 'client_inactive'
          and n.data ->> 'clientId' = pc.client_id::text and n.created_at >= s.since)
  loop
    if private.notify(quiet.professional_id, 'client_inactive', jsonb_build_object(
         'clientId', quiet.client_id,
         'clientName', private.display_name(quiet.client_id),
         'days', floor(extract(epoch from now() - quiet.since) / 86400)::integer)) is not null then
      created := created + 1;
    end if;
  end loop;
  return created;
end
$$;

-- The weekly report of the week (Monday to Sunday, UTC) that starts on p_week_start, by
-- default last week: workouts completed (a client's training days) and how many clients
-- trained, for every trainer with active clients; once per trainer and week.
create or replace function public.send_weekly_training_reports(p_week_start date default null)
returns integer
language plpgsql
security definer
set search_path = ''
as $$
declare
  week_start date := coalesce(p_week_start, (date_trunc('week', now() at time zone 'UTC') - interval '7 days')::date);
  report record;
  created integer := 0;
begin
  for report in
    select pc.professional_id,
           count(distinct (l.client_id, (l.logged_at at time zone 'UTC')::date)) as workouts,
           count(distinct l.client_id) as trained
    from public.professional_clients pc
      left join public.exercise_logs l
        on l.client_id = pc.client_id
       and l.logged_at >= week_start::timestamp at time zone 'UTC'
       and l.logged_at < (week_start + 7)::timestamp at time zone 'UTC'
    where pc.status = 'active' and pc.service_type = 'training'
    group by pc.professional_id
  loop
    if not exists (select 1 from public.notifications n
                   where n.profile_id = report.professional_id and n.type = 'weekly_training_report'
                     and n.data ->> 'weekStart' = week_start::text)
       and private.notify(report.professional_id, 'weekly_training_report', jsonb_build_object(
             'completedWorkouts', report.workouts,
             'activeClients', report.trained,
             'weekStart', week_start::text)) is not null then
      created := created + 1;
    end if;
  end loop;
  return created;
end
$$;

revoke all on function private.notify(uuid, text, jsonb), private.broadcast_notification(),
  private.on_relation_accepted(), private.on_hard_rating() from public;
revoke all on function public.complete_routine_day(uuid), public.notify_inactive_clients(integer),
  public.send_weekly_training_reports(date) from public, anon, authenticated, service_role;
grant execute on function public.complete_routine_day(uuid) to authenticated;
grant execute on function public.notify_inactive_clients(integer), public.send_weekly_training_reports(date)
  to service_role;
