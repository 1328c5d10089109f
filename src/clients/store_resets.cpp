/*
 * Adds one reset hook per client store to the auth store. Each lambda captures only a reference to
 * its store and calls that store's reset, so the three stores are reset by separate hooks.
 */
#include "clients/store_resets.h"

#include "accounts/AuthStore.h"
#include "clients/ClientStore.h"
#include "clients/InvitationStore.h"
#include "clients/InviteLinkStore.h"

namespace novaro::clients {

void registerStoreResets(accounts::AuthStore& auth, ClientStore& clients, InvitationStore& invitations,
                         InviteLinkStore& inviteLinks) {
  auth.addResetHook([&clients] { clients.reset(); });
  auth.addResetHook([&invitations] { invitations.reset(); });
  auth.addResetHook([&inviteLinks] { inviteLinks.reset(); });
}

}  // namespace novaro::clients
