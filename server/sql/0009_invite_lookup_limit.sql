-- How often a professional may learn whether an address has an account.
--
-- Inviting by e-mail tells the caller whether the address belongs to an account, which the
-- invite dialog needs; without a limit it lets anyone with a professional role test
-- addresses in bulk. Each such lookup is recorded and a professional gets at most
-- `invite_lookup_limit` of them per `invite_lookup_window_seconds`; past that the call is
-- refused with PT429 and "retry after N seconds".
--
-- A raised error would roll the record of a lookup back with it, so the procedures that look
-- an address up answer their refusals with `response.status` and an error body of the same
-- shape the API gives for a raised error; the transaction commits and the lookup counts.
-- Their successful answer keeps its shape too: an array of one row.

insert into private.settings (key, value) values
  ('invite_lookup_limit', '60'),
  ('invite_lookup_window_seconds', '3600')
on conflict (key) do nothing;

create table private.invite_lookups (
  professional_id uuid not null references auth.users (id) on delete cascade,
  looked_up_at timestamptz not null default now()
);
create index invite_lookups_by_professional on private.invite_lookups (professional_id, looked_up_at);

-- Records one lookup by this professional, or refuses it past the limit.
create or replace function private.take_invite_lookup(p_professional uuid) returns void
language plpgsql
security definer
set search_path = ''
as $$
declare
  window_seconds integer := private.setting('invite_lookup_window_seconds')::integer;
  most integer := private.setting('invite_lookup_limit')::integer;
  used integer;
  frees_at timestamptz;
begin
  -- Concurrent calls of one professional must not both pass on the last free lookup.
  perform pg_advisory_xact_lock(hashtextextended('invite_lookup:' || p_professional::text, 0));
  delete from private.invite_lookups l
  where l.professional_id = p_professional
    and l.looked_up_at <= now() - make_interval(secs => window_seconds);
  select count(*) into used from private.invite_lookups l where l.professional_id = p_professional;
  if used >= most then
    -- The wait ends when enough of the window's lookups have aged out to free one.
    select l.looked_up_at + make_interval(secs => window_seconds) into frees_at
    from private.invite_lookups l
    where l.professional_id = p_professional
    order by l.looked_up_at
    offset greatest(used - most, 0) limit 1;
    raise exception 'LOOKUP_LIMIT: too many address lookups, try again later'
      using errcode = 'PT429',
            hint = format('retry after %s seconds', greatest(1, ceil(extract(epoch from frees_at - now())))::integer);
  end if;
  insert into private.invite_lookups (professional_id) values (p_professional);
end
$$;

-- A refusal answered without rolling the call back: the status and body the API gives for
-- a raised error of this SQLSTATE.
create or replace function private.refusal(p_status integer, p_code text, p_message text, p_hint text default null)
returns json
language plpgsql
set search_path = ''
as $$
begin
  perform set_config('response.status', p_status::text, true);
  return json_build_object('code', p_code, 'details', null, 'hint', p_hint, 'message', p_message);
end
$$;

revoke all on function private.take_invite_lookup(uuid) from public;
revoke all on function private.refusal(integer, text, text, text) from public;

-- ---------------------------------------------------------------------------------------
-- Inviting a client account

drop function public.invite_client(text);
create function public.invite_client(p_client_email text)
returns json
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
  perform private.take_invite_lookup(uid);

  select u.id into target
  from auth.users u join public.profiles p on p.id = u.id
  where lower(u.email) = v_email and u.deleted_at is null and p.role = 'client'
  limit 1;
  if target is null or target = uid then
    return private.refusal(404, 'PT404', 'CLIENT_NOT_FOUND: no client account uses this address');
  end if;

  select * into existing from public.professional_clients pc
  where pc.professional_id = uid and pc.client_id = target and pc.service_type = 'training'
  for update;

  if found then
    if existing.status <> 'inactive' then
      return private.refusal(409, '23505', 'CLIENT_ALREADY_INVITED: this client is already invited or active');
    end if;
    -- A former client may be invited again at once; one who declined only after the cooldown.
    if existing.accepted_at is null then
      wait_seconds := ceil(extract(epoch from
        existing.invited_at + make_interval(secs => private.setting('reinvite_cooldown_seconds')::integer) - now()));
      if wait_seconds > 0 then
        return private.refusal(429, 'PT429', 'RESEND_TOO_SOON: this client declined an invitation less than 24 hours ago',
                               format('retry after %s seconds', wait_seconds));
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
      return private.refusal(409, '23505', 'CLIENT_ALREADY_INVITED: this client is already invited or active');
    end if;
  end if;

  return json_build_array(json_build_object('relation_id', rel_id, 'client_id', target, 'client_email', v_email));
end
$$;

-- ---------------------------------------------------------------------------------------
-- Link invites: an address new to this professional costs a lookup; the open invite of an
-- address it already invited (copying its link again) does not.

create or replace function private.issued_invite(p_invite public.professional_invites) returns json
language sql stable
set search_path = ''
as $$
  select json_build_array(json_build_object('invite_id', p_invite.id, 'token', p_invite.token,
                                            'url', private.invite_url(p_invite.token),
                                            'expires_at', p_invite.expires_at))
$$;
revoke all on function private.issued_invite(public.professional_invites) from public;

drop function public.create_professional_invite(text, text);
create function public.create_professional_invite(p_email text, p_service_type text default 'training')
returns json
language plpgsql
security definer
set search_path = ''
as $$
declare
  uid uuid := private.require_uid();
  v_email text := private.normalized_email(p_email);
  invite public.professional_invites;
begin
  if p_service_type is null or p_service_type not in ('training', 'nutrition') then
    raise exception 'INVALID_SERVICE_TYPE: service type must be training or nutrition' using errcode = '22023';
  end if;
  perform private.require_professional(uid);
  if not exists (select 1 from public.professional_invites i
                 where i.professional_id = uid and i.email = v_email and i.service_type = p_service_type
                   and i.claimed_at is null) then
    perform private.take_invite_lookup(uid);
  end if;
  if private.account_exists(v_email) then
    return private.refusal(409, '23505', 'ACCOUNT_EXISTS: this address already has an account',
                           'Invite the client directly.');
  end if;

  select * into invite from public.professional_invites i
  where i.professional_id = uid and i.email = v_email and i.service_type = p_service_type
    and i.claimed_at is null
  for update;
  if found and invite.expires_at > now() then
    return private.issued_invite(invite);
  end if;
  if found then
    delete from public.professional_invites i where i.id = invite.id;
  end if;

  insert into public.professional_invites (professional_id, email, service_type, token, expires_at)
  values (uid, v_email, p_service_type, private.new_invite_token(),
          now() + make_interval(days => private.setting('invite_validity_days')::integer))
  on conflict (professional_id, email, service_type) where claimed_at is null do nothing
  returning * into invite;
  if invite.id is null then
    -- Created by a concurrent call a moment ago: answer with that one.
    select * into invite from public.professional_invites i
    where i.professional_id = uid and i.email = v_email and i.service_type = p_service_type
      and i.claimed_at is null;
  end if;
  return private.issued_invite(invite);
end
$$;

drop function public.update_professional_invite_email(uuid, text);
create function public.update_professional_invite_email(p_invite_id uuid, p_email text)
returns json
language plpgsql
security definer
set search_path = ''
as $$
declare
  uid uuid := private.require_uid();
  v_email text := private.normalized_email(p_email);
  invite public.professional_invites;
begin
  select * into invite from public.professional_invites i
  where i.id = p_invite_id and i.professional_id = uid
  for update;
  if not found then
    raise exception 'INVITE_NOT_FOUND: this invite does not exist' using errcode = 'PT404';
  end if;
  if invite.claimed_at is not null then
    raise exception 'INVITE_ALREADY_USED: this invite was already used' using errcode = 'PT409';
  end if;
  if v_email <> invite.email then
    perform private.take_invite_lookup(uid);
  end if;
  if private.account_exists(v_email) then
    return private.refusal(409, '23505', 'ACCOUNT_EXISTS: this address already has an account',
                           'Invite the client directly.');
  end if;
  if exists (select 1 from public.professional_invites i
             where i.professional_id = uid and i.email = v_email and i.service_type = invite.service_type
               and i.claimed_at is null and i.id <> invite.id) then
    return private.refusal(409, '23505', 'INVITE_ALREADY_EXISTS: there is already an open invite for this address');
  end if;

  update public.professional_invites i
  set email = v_email,
      token = private.new_invite_token(),
      expires_at = now() + make_interval(days => private.setting('invite_validity_days')::integer),
      sent_at = null,
      send_count = 0
  where i.id = invite.id
  returning * into invite;
  return private.issued_invite(invite);
end
$$;

revoke all on function
  public.invite_client(text),
  public.create_professional_invite(text, text),
  public.update_professional_invite_email(uuid, text)
  from public, anon, service_role;
grant execute on function
  public.invite_client(text),
  public.create_professional_invite(text, text),
  public.update_professional_invite_email(uuid, text)
  to authenticated;
