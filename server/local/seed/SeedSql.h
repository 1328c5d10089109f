#pragma once

#include <QString>

namespace novaro::local::seed {

// Builds one routine (three days, five exercises each, warm-up/working/drop/back-off sets).
// Created in pg_temp so it never outlives the seeding session.
inline const QString kRoutineFunction = QStringLiteral(R"SQL(
create or replace function pg_temp.seed_routine(p_trainer uuid, p_client uuid, p_name text, p_active boolean,
                                                p_progression text, p_created timestamptz) returns uuid
language plpgsql as $$
declare
  rid uuid := gen_random_uuid();
  day_names text[] := array['Upper Body', 'Lower Body', 'Full Body'];
  weekdays integer[] := array[1, 3, 5];
  names text[] := array[
    'Bench Press', 'Barbell Row', 'Overhead Press', 'Lat Pulldown', 'Biceps Curl',
    'Back Squat', 'Romanian Deadlift', 'Walking Lunge', 'Leg Curl', 'Calf Raise',
    'Deadlift', 'Incline Dumbbell Press', 'Pull-up', 'Goblet Squat', 'Plank'];
  loads integer[] := array[70, 60, 40, 55, 14, 90, 80, 20, 35, 60, 110, 24, 0, 28, 0];
  did uuid;
  eid uuid;
  n integer;
  k integer;
begin
  insert into public.routines (id, trainer_id, client_id, name, is_active, progression_type, created_at, updated_at)
  values (rid, p_trainer, p_client, p_name, p_active, p_progression, p_created, p_created);
  for d in 1..3 loop
    did := gen_random_uuid();
    insert into public.routine_days (id, routine_id, day_name, weekday, "order", created_at)
    values (did, rid, day_names[d], weekdays[d], d - 1, p_created);
    for x in 1..5 loop
      k := (d - 1) * 5 + x;
      eid := gen_random_uuid();
      n := case x when 1 then 5 when 2 then 4 else 3 end;
      insert into public.exercises (id, routine_day_id, name, sets, reps, weight, rest_seconds, target_rpe, notes,
                                    "order", created_at)
      values (eid, did, names[k], n, case when x = 1 then '5' else '8-10' end,
              case when loads[k] > 0 then loads[k] || ' kg' end, case when x = 1 then 180 else 90 end, 8,
              case when x = 1 then 'Brace before each rep' end, x - 1, p_created);
      insert into public.exercise_sets (exercise_id, set_number, reps, target_reps, target_weight, target_rpe,
                                        rest_seconds, set_type, created_at)
      select eid, s,
             case when t = 'warmup' then '10' when x = 1 then '5' else '10' end,
             case when t = 'warmup' then 10 when x = 1 then 5 else 10 end,
             case when loads[k] = 0 then null
                  when t = 'warmup' then round(loads[k] * 0.5) || ' kg'
                  when t in ('backoff', 'dropset') then round(loads[k] * 0.8) || ' kg'
                  else loads[k] || ' kg' end,
             case t when 'warmup' then 5 when 'backoff' then 7 when 'dropset' then 9 else 8 end,
             case t when 'warmup' then 60 when 'dropset' then 0 else 120 end,
             t, p_created
      from (select s, case when x = 1 and s = 1 then 'warmup'
                           when x = 1 and s = n then 'backoff'
                           when x = 2 and s = n then 'dropset'
                           else 'working' end as t
            from generate_series(1, n) s) sets;
    end loop;
  end loop;
  return rid;
end $$;
)SQL");

// Workouts of the clients listed in pg_temp.seed_clients (client_id, adherence, quiet_days,
// hard_rate) on the scheduled days of their active routine over the last eight weeks, the
// loads rising week by week so that progress shows.
inline const QString kLogsSql = QStringLiteral(R"SQL(
-- Loads climb towards the prescription: 1.5 % lighter per week back, in 2.5 kg steps.
create or replace function pg_temp.seed_progressed(p_weight text, p_at timestamptz) returns text
language sql stable as $$
  select trim_scale(round(split_part(p_weight, ' ', 1)::numeric
                          * (1 - 0.015 * ((current_date - p_at::date) / 7)) / 2.5) * 2.5)::text || ' kg'
$$;

create temp table seed_sessions on commit drop as
select c.client_id, d.id as day_id, (current_date - g.n) + time '07:30' + (abs(hashtext(c.client_id::text)) % 12) * interval '1 hour' as started
from pg_temp.seed_clients c
join public.routines r on r.client_id = c.client_id and r.is_active
join public.routine_days d on d.routine_id = r.id
cross join lateral generate_series(greatest(c.quiet_days, 1), 56) g(n)
-- g.n in the draw keeps it per day; alone it would be pushed down and drawn once per client.
where extract(dow from current_date - g.n) = d.weekday and random() + 0 * g.n < c.adherence;

insert into public.exercise_logs (id, client_id, exercise_id, exercise_name_snapshot, logged_at, sets_completed,
                                  reps_completed, weight_used, difficulty_level, notes, created_at)
select gen_random_uuid(), s.client_id, e.id, e.name, s.started + e."order" * interval '9 minutes', e.sets, e.reps,
       pg_temp.seed_progressed(e.weight, s.started),
       case when random() < c.hard_rate then 'hard' when random() < 0.55 then 'medium' else 'easy' end,
       case when random() < 0.05 then 'Felt strong today' end,
       s.started + e."order" * interval '9 minutes'
from seed_sessions s
join pg_temp.seed_clients c on c.client_id = s.client_id
join public.exercises e on e.routine_day_id = s.day_id;

insert into public.exercise_set_logs (client_id, exercise_id, exercise_log_id, set_number, actual_reps, actual_weight,
                                      actual_rpe, logged_at, created_at)
select l.client_id, l.exercise_id, l.id, es.set_number,
       greatest(0, es.target_reps - (random() * 2)::integer), pg_temp.seed_progressed(es.target_weight, l.logged_at),
       least(10, coalesce(es.target_rpe, 8) + case l.difficulty_level when 'hard' then 1 when 'easy' then -1 else 0 end),
       l.logged_at + es.set_number * interval '2 minutes', l.logged_at
from public.exercise_logs l
join pg_temp.seed_clients c on c.client_id = l.client_id
join public.exercise_sets es on es.exercise_id = l.exercise_id;
)SQL");

}  // namespace novaro::local::seed
