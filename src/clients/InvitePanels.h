#pragma once

#include <QPointer>
#include <QWidget>
#include <functional>
#include <vector>

#include "clients/InvitationStore.h"
#include "clients/OpenInvite.h"

class QLabel;
class QTimer;
class QVBoxLayout;

namespace novaro {
class Clock;
class Connectivity;
}  // namespace novaro
namespace novaro::i18n {
class Translator;
}
namespace novaro::kit {
class Button;
class Card;
}  // namespace novaro::kit

namespace novaro::clients {

class ClientStore;
class InviteLinkStore;

struct InvitePanelsDeps {
  InvitationStore& invitations;
  InviteLinkStore& inviteLinks;
  ClientStore& clients;
  Connectivity& connectivity;
  const Clock& clock;
  const i18n::Translator& translator;
  std::function<QString()> trainerId;
};

// The clients screen's two invitation panels: pending direct invitations (reminder with its
// wait, cancel) and open link invites (row actions, edit address, delete). Each panel shows
// only when it has something to show. Loads the open invites when shown online and again
// every time the connection comes back.
class InvitePanels final : public QWidget {
  Q_OBJECT

 public:
  InvitePanels(InvitePanelsDeps deps, QWidget* parent = nullptr);
  ~InvitePanels() override;

  // What "Resend" of a pending invitation does (also reachable for tests).
  void resend(const QString& relationId);
  void askToCancel(const QString& relationId);
  void editInvite(const OpenInvite& invite);
  void askToDelete(const OpenInvite& invite);

 private:
  struct PendingRow {
    QString id;
    QString invitedAt;
    kit::Button* resend;
    QLabel* hint;
  };
  struct LinkRow {
    QString id;
    kit::Button* edit;
    kit::Button* remove;
  };

  void renderPending();
  void renderLinks();
  void updateControls();
  void cancel(const QString& relationId);
  QString tx(const char* key, const QVariantMap& values = {}) const;

  InvitePanelsDeps m_deps;
  QTimer* m_tick;
  kit::Card* m_pendingCard;
  QLabel* m_pendingTitle;
  QVBoxLayout* m_pendingRows;
  std::vector<PendingInvitation> m_pendingShown;
  std::vector<PendingRow> m_pending;
  kit::Card* m_linkCard;
  QLabel* m_linkTitle;
  QLabel* m_linkHint;
  QLabel* m_linkOffline;
  QLabel* m_linkFailed;
  QVBoxLayout* m_linkRows;
  std::vector<OpenInvite> m_linksShown;
  std::vector<LinkRow> m_links;
  bool m_linksBuilt = false;
  // Dialogs live in the window, not in this widget: they go when it goes.
  std::vector<QPointer<QWidget>> m_dialogs;
};

}  // namespace novaro::clients
