-- Records of deleted routine rows are kept for a bounded time.
--
-- A record only has to outlive the retries of devices that lost an answer; 180 days is far
-- longer than any device keeps a row pending. Each delete statement on the four tables drops
-- a bounded batch of records past that age (through an index on their age), so the table
-- stays small without a scheduled job and a delete costs one index probe more.

create index deleted_rows_deleted_at on private.deleted_rows (deleted_at);

create function private.purge_deleted_rows() returns trigger
language plpgsql security definer
set search_path = ''
as $$
begin
  if not exists (select 1 from private.deleted_rows e where e.deleted_at < now() - interval '180 days') then
    return null;
  end if;
  delete from private.deleted_rows d
  where (d.table_name, d.id) in (select e.table_name, e.id
                                 from private.deleted_rows e
                                 where e.deleted_at < now() - interval '180 days'
                                 order by e.deleted_at
                                 limit 500);
  return null;
end
$$;
revoke all on function private.purge_deleted_rows() from public;

do $$
declare
  t text;
begin
  foreach t in array array['routines', 'routine_days', 'exercises', 'exercise_sets'] loop
    execute format('create trigger %I after delete on public.%I '
                   'for each statement execute function private.purge_deleted_rows()', t || '_purge_deleted', t);
  end loop;
end
$$;
