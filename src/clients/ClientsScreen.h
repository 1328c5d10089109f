#pragma once

#include <QHash>
#include <QWidget>
#include <vector>

#include "clients/ClientStore.h"
#include "clients/clients_screen_rules.h"

class QButtonGroup;
class QLabel;
class QStackedWidget;
class QTimer;
class QVBoxLayout;

namespace novaro {
class Clock;
class Connectivity;
}  // namespace novaro
namespace novaro::accounts {
class AuthStore;
}
namespace novaro::db {
class LocalDatabase;
}
namespace novaro::i18n {
class Translator;
}
namespace novaro::kit {
class Button;
class Card;
class DataTable;
class EmptyState;
class Input;
}  // namespace novaro::kit

namespace novaro::clients {

class InvitationStore;
class InviteDialog;
class InviteLinkStore;
class InvitePanels;

struct ClientsScreenDeps {
  accounts::AuthStore& auth;
  ClientStore& clients;
  InvitationStore& invitations;
  InviteLinkStore& inviteLinks;
  db::LocalDatabase& database;
  Connectivity& connectivity;
  const i18n::Translator& translator;
  const Clock& clock;
};

// "/clients": every relation with search and status tabs, pending invitations and link
// invites, and the invite dialog. The list, search and tabs work offline from the mirror.
class ClientsScreen final : public QWidget {
  Q_OBJECT

 public:
  explicit ClientsScreen(ClientsScreenDeps deps, QWidget* parent = nullptr);
  ~ClientsScreen() override;

  StatusFilter filter() const { return m_filter; }
  QString search() const { return m_search; }
  ClientsBody body() const { return m_body; }
  const AdherenceMap& adherence() const { return m_adherence; }
  InviteDialog& inviteDialog() const { return *m_dialog; }
  kit::DataTable* table() const { return m_table; }

  void setSearch(const QString& text);
  void setFilter(StatusFilter filter);
  void openInviteDialog();

 Q_SIGNALS:
  void navigate(const QString& path);
  // Each time the adherence figures were (re)computed and shown.
  void adherenceComputed();

 protected:
  void changeEvent(QEvent* event) override;

 private:
  void load();
  void retry();
  void storeChanged();
  void scheduleAdherence();
  void computeAdherence();
  void renderTexts();
  void renderBody();
  void setupTable();
  QString trainerId() const;
  QString tx(const char* key, const QVariantMap& values = {}) const;
  QString statusText(const QString& status) const;

  ClientsScreenDeps m_deps;
  QString m_loadedFor;
  StatusFilter m_filter = StatusFilter::All;
  QString m_search;
  ClientsBody m_body = ClientsBody::Loading;
  std::vector<ClientRelation> m_rows;  // what the table shows, in store order
  AdherenceMap m_adherence;
  QStringList m_adherenceIds;  // the ids the map was computed for
  quint64 m_adherenceGeneration = 0;
  QTimer* m_adherenceTimer;

  QLabel* m_title;
  QLabel* m_count;
  kit::Button* m_addClient;
  InvitePanels* m_panels;
  kit::Input* m_searchInput;
  QButtonGroup* m_tabs;
  QStackedWidget* m_bodyStack;
  kit::DataTable* m_table;
  kit::EmptyState* m_empty;
  InviteDialog* m_dialog;
};

}  // namespace novaro::clients
