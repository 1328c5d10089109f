-- Local stand-in only (never applied to a hosted project): the API roles the hosted
-- service creates, with the grants it gives. Roles are cluster-wide and several databases
-- of one cluster may run this file at the same time, so every step tolerates a twin
-- that got there first.

do $$
declare
  spec record;
begin
  for spec in
    select * from (values
      ('anon',          'create role anon nologin noinherit'),
      ('authenticated', 'create role authenticated nologin noinherit'),
      ('service_role',  'create role service_role nologin noinherit bypassrls'),
      ('authenticator', 'create role authenticator login noinherit')
    ) as r(name, ddl)
  loop
    if not exists (select 1 from pg_roles where rolname = spec.name) then
      begin
        execute spec.ddl;
      exception when duplicate_object or unique_violation then
        null;  -- created meanwhile by a concurrent migration run
      end;
    end if;
  end loop;

  -- The gateway role switches into the three API roles per request.
  for spec in select * from (values ('anon'), ('authenticated'), ('service_role')) as m(name) loop
    if not pg_has_role('authenticator', spec.name, 'member') then
      begin
        execute format('grant %I to authenticator', spec.name);
      exception when duplicate_object or unique_violation then
        null;
      end;
    end if;
  end loop;
end
$$;

-- What the hosted project grants in its public schema: usage, and all privileges on
-- everything the migrations create. Row-level security is what restricts.
grant usage on schema public to anon, authenticated, service_role;
alter default privileges in schema public grant all on tables to anon, authenticated, service_role;
alter default privileges in schema public grant all on sequences to anon, authenticated, service_role;
alter default privileges in schema public grant all on functions to anon, authenticated, service_role;
