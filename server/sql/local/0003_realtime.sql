-- Local stand-in only: the realtime service's objects in the project database.
--
-- Delivery contract for the local realtime server: every committed row of
-- realtime.messages raises NOTIFY on channel 'realtime_messages' with the row's id (uuid
-- text) as payload. NOTIFY is sent at commit, so rolled-back rows (the join-time
-- authorisation probes, failed requests) are never announced. The server LISTENs, reads
-- the row by id and fans it out to sockets joined to the row's topic with the same
-- privacy.

create schema if not exists realtime;

create table realtime.messages (
  topic text not null,
  extension text not null,
  payload jsonb,
  event text,
  private boolean default false,
  updated_at timestamp without time zone not null default now(),
  inserted_at timestamp without time zone not null default now(),
  id uuid not null default gen_random_uuid(),
  binary_payload bytea,
  primary key (id, inserted_at)
);

create index messages_inserted_at_topic_index on realtime.messages (inserted_at desc, topic)
  where extension = 'broadcast' and private is true;

alter table realtime.messages enable row level security;

-- The topic being authorised, set by the realtime server (and by send()).
create or replace function realtime.topic() returns text
language sql stable
as $$
  select nullif(current_setting('realtime.topic', true), '')::text
$$;

-- Broadcast from the database. Runs as the caller (as on the hosted service): a caller
-- without an INSERT policy on realtime.messages silently sends nothing, so triggers that
-- broadcast are SECURITY DEFINER. Errors never fail the caller's statement.
create or replace function realtime.send(payload jsonb, event text, topic text, private boolean default true)
returns void
language plpgsql
as $$
declare
  message_id uuid := gen_random_uuid();
  body jsonb := coalesce(payload, '{}'::jsonb);
begin
  begin
    if jsonb_typeof(body) = 'object' and not body ? 'id' then
      body := body || jsonb_build_object('id', message_id);
    end if;
    perform set_config('realtime.topic', topic, true);
    insert into realtime.messages (id, payload, event, topic, private, extension)
    values (message_id, body, event, topic, private, 'broadcast');
  exception when others then
    raise warning 'ErrorSendingBroadcastMessage: %', sqlerrm;
  end;
end
$$;

create or replace function realtime.announce_message() returns trigger
language plpgsql
as $$
begin
  perform pg_notify('realtime_messages', new.id::text);
  return null;
end
$$;

create trigger announce_message after insert on realtime.messages
  for each row execute function realtime.announce_message();

grant usage on schema realtime to anon, authenticated, service_role;
grant select, insert, update on realtime.messages to anon, authenticated, service_role;
grant execute on function realtime.topic() to anon, authenticated, service_role;
grant execute on function realtime.send(jsonb, text, text, boolean) to authenticated, service_role;
revoke execute on function realtime.send(jsonb, text, text, boolean) from public, anon;
