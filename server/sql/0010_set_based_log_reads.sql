-- Workout-log reads as one set-based condition.
--
-- A trainer reads a client's workout logs and logged sets while its training relation with
-- the client is active (unchanged). The test used to run once per row through a function
-- call; these tables grow with every set a client logs, so the trainer's active clients
-- are now collected once per statement and each row is matched against that set.

-- The clients with an active training relation to `p_professional`. SECURITY DEFINER so
-- that the policies below can read the relations without their own policies in the way.
create or replace function private.active_training_client_ids(p_professional uuid)
returns setof uuid
language sql stable security definer
set search_path = ''
as $$
  select pc.client_id from public.professional_clients pc
  where pc.professional_id = p_professional
    and pc.service_type = 'training' and pc.status = 'active'
$$;

revoke all on function private.active_training_client_ids(uuid) from public;
grant execute on function private.active_training_client_ids(uuid) to authenticated, service_role;

drop policy exercise_logs_select on public.exercise_logs;
create policy exercise_logs_select on public.exercise_logs for select to authenticated
  using (client_id = (select auth.uid())
         or client_id in (select private.active_training_client_ids((select auth.uid()))));

drop policy exercise_set_logs_select on public.exercise_set_logs;
create policy exercise_set_logs_select on public.exercise_set_logs for select to authenticated
  using (client_id = (select auth.uid())
         or client_id in (select private.active_training_client_ids((select auth.uid()))));
