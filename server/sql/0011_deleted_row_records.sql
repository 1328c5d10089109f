-- Deleted routine rows are remembered, so that a late retry cannot create them again.
--
-- A device that sent a new row and lost the answer sends it again later; if another device
-- deleted the row in between, that retry would bring it back. Every delete of a routine,
-- day, exercise or set (cascades included) leaves a record of its id; an insert of a
-- recorded id is refused with PT410 (HTTP 410, "ROW_DELETED"), which the desktop shows as
-- deleted on the server. A structure save is the newest word on the rows it holds: it may
-- create a recorded id again, which clears the record.

create table private.deleted_rows (
  table_name text not null,
  id uuid not null,
  deleted_at timestamptz not null default now(),
  primary key (table_name, id)
);
revoke all on table private.deleted_rows from public, anon, authenticated, service_role;

create function private.record_deleted_row() returns trigger
language plpgsql security definer
set search_path = ''
as $$
begin
  insert into private.deleted_rows as d (table_name, id) values (tg_table_name, old.id)
  on conflict (table_name, id) do update set deleted_at = now();
  return old;
end
$$;

create function private.refuse_deleted_row() returns trigger
language plpgsql security definer
set search_path = ''
as $$
begin
  if not exists (select 1 from private.deleted_rows d where d.table_name = tg_table_name and d.id = new.id) then
    return new;
  end if;
  if coalesce(current_setting('novaro.restore_deleted', true), '') = 'on' then
    delete from private.deleted_rows d where d.table_name = tg_table_name and d.id = new.id;
    return new;
  end if;
  raise exception 'ROW_DELETED: this row was deleted and is not created again' using errcode = 'PT410';
end
$$;
revoke all on function private.record_deleted_row(), private.refuse_deleted_row() from public;

do $$
declare
  t text;
begin
  foreach t in array array['routines', 'routine_days', 'exercises', 'exercise_sets'] loop
    execute format('create trigger %I after delete on public.%I '
                   'for each row execute function private.record_deleted_row()', t || '_record_delete', t);
    execute format('create trigger %I before insert on public.%I '
                   'for each row execute function private.refuse_deleted_row()', t || '_refuse_deleted', t);
  end loop;
end
$$;

-- The structure save keeps its contract and rights; it now runs inside a wrapper that lets
-- it restore recorded rows (for its own transaction only).
alter function public.update_routine_with_days(uuid, jsonb, jsonb) rename to save_routine_tree;
alter function public.save_routine_tree(uuid, jsonb, jsonb) set schema private;

create function public.update_routine_with_days(p_routine_id uuid, p_patch jsonb, p_days jsonb)
returns void
language plpgsql
set search_path = ''
as $$
begin
  perform set_config('novaro.restore_deleted', 'on', true);
  perform private.save_routine_tree(p_routine_id, p_patch, p_days);
  perform set_config('novaro.restore_deleted', 'off', true);
end
$$;
revoke all on function public.update_routine_with_days(uuid, jsonb, jsonb) from public, anon, service_role;
grant execute on function public.update_routine_with_days(uuid, jsonb, jsonb) to authenticated;
revoke all on function private.save_routine_tree(uuid, jsonb, jsonb) from public, anon, service_role;
grant execute on function private.save_routine_tree(uuid, jsonb, jsonb) to authenticated;
