-- The desktop pushes a relation it holds as an upsert by id (id, professional_id,
-- client_id, service_type). A professional may therefore write its own relation rows, but
-- only as an invitation: a new row always starts pending, with the rules of invite_client
-- (a professional inviting a client account), and an existing row takes no change from the
-- professional. Accepting, declining, ending and data sharing stay with the client.

create policy professional_clients_insert on public.professional_clients for insert to authenticated
  with check (professional_id = (select auth.uid()));

drop policy professional_clients_update on public.professional_clients;
create policy professional_clients_update on public.professional_clients for update to authenticated
  using (professional_id = (select auth.uid()) or client_id = (select auth.uid()))
  with check (professional_id = (select auth.uid()) or client_id = (select auth.uid()));

create or replace function private.is_client_account(p_profile uuid) returns boolean
language sql stable security definer
set search_path = ''
as $$
  select exists (select 1 from public.profiles p where p.id = p_profile and p.role = 'client')
$$;
revoke all on function private.is_client_account(uuid) from public;
grant execute on function private.is_client_account(uuid), private.require_professional(uuid) to authenticated;

-- Runs with the caller's rights so that rows written by the procedures (as the owner) are
-- left alone.
create or replace function private.guard_relation_insert() returns trigger
language plpgsql
set search_path = ''
as $$
begin
  if current_user not in ('anon', 'authenticated') then
    return new;
  end if;
  perform private.require_professional(new.professional_id);
  if not private.is_client_account(new.client_id) then
    raise exception 'CLIENT_NOT_FOUND: no client account has this id' using errcode = 'PT404';
  end if;
  new.status := 'pending';
  new.gym_id := null;
  new.share_cross_data := true;
  new.invited_at := now();
  new.accepted_at := null;
  new.created_at := now();
  return new;
end
$$;
revoke all on function private.guard_relation_insert() from public;

create trigger professional_clients_guard_insert before insert on public.professional_clients
  for each row execute function private.guard_relation_insert();

-- The update rules, now also for the professional's side: its pushes may restate the row
-- but change nothing of it.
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
  if old.client_id is distinct from (select auth.uid())
     and (new.status <> old.status or new.share_cross_data <> old.share_cross_data) then
    raise exception 'Only the client can answer or end a relation' using errcode = '42501';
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
