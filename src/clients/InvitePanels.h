#pragma once

#include <QPointer>
#include <QWidget>
#include <functional>
#include <vector>

#include "clients/InvitationStore.h"
#include "clients/OpenInvite.h"

class QLabel;
class QModelIndex;

namespace novaro {
class Clock;
class Connectivity;
}  // namespace novaro
namespace novaro::i18n {
class Translator;
}
namespace novaro::kit {
class Card;
class RowListView;
}  // namespace novaro::kit

namespace novaro::clients {

class ClientStore;
class InviteLinkStore;
class LinkInvitesModel;
class PendingInvitationsModel;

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
// wait, cancel) and open link invites (row actions, edit address, delete), each a painted list
// that scrolls when long. Each panel shows only when it has something to show. Loads the open
// invites when shown online and again every time the connection comes back.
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

  const PendingInvitationsModel& pendingModel() const { return *m_pendingModel; }
  const LinkInvitesModel& linkModel() const { return *m_linkModel; }
  kit::RowListView* pendingList() const { return m_pendingList; }
  kit::RowListView* linkList() const { return m_linkList; }

 private:
  void renderPending();
  void renderLinks();
  void pendingAction(const QModelIndex& index, const QString& action);
  void linkAction(const QModelIndex& index, const QString& action);
  void cancel(const QString& relationId);
  QString tx(const char* key, const QVariantMap& values = {}) const;

  InvitePanelsDeps m_deps;
  PendingInvitationsModel* m_pendingModel;
  LinkInvitesModel* m_linkModel;
  kit::Card* m_pendingCard;
  QLabel* m_pendingTitle;
  kit::RowListView* m_pendingList;
  kit::Card* m_linkCard;
  QLabel* m_linkTitle;
  QLabel* m_linkHint;
  QLabel* m_linkOffline;
  QLabel* m_linkFailed;
  kit::RowListView* m_linkList;
  // Dialogs live in the window, not in this widget: they go when it goes.
  std::vector<QPointer<QWidget>> m_dialogs;
};

}  // namespace novaro::clients
