-- The active refresh token of a session, sealed with a key of this backend: a client that
-- lost the answer of its last refresh presents the parent again and is given this same token
-- back. A token loses its sealed copy as soon as it is revoked.
alter table auth.refresh_tokens add column sealed text;

create function auth.forget_revoked_refresh_token() returns trigger language plpgsql as $$
begin
  if new.revoked then
    new.sealed := null;
  end if;
  return new;
end $$;

create trigger refresh_tokens_forget_revoked before update of revoked on auth.refresh_tokens
  for each row execute function auth.forget_revoked_refresh_token();
