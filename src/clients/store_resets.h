#pragma once

namespace novaro::accounts {
class AuthStore;
}

namespace novaro::clients {

class ClientStore;
class InvitationStore;
class InviteLinkStore;

// Sign-out returns the three client stores to their initial state. The stores must outlive
// the auth store's hooks (both are owned by the application context).
void registerStoreResets(accounts::AuthStore& auth, ClientStore& clients, InvitationStore& invitations,
                         InviteLinkStore& inviteLinks);

}  // namespace novaro::clients
