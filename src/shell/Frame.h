#pragma once

#include <QList>
#include <QPointer>
#include <QWidget>
#include <functional>

class QLabel;
class QScrollArea;
class QVBoxLayout;
class QPushButton;
class QToolButton;

namespace novaro {
class Clock;
class Connectivity;
}  // namespace novaro
namespace novaro::accounts {
class AuthStore;
}
namespace novaro::i18n {
class Translator;
}
namespace novaro::notifications {
class InboxStore;
}
namespace novaro::sync {
class SyncStatusStore;
}

namespace novaro::desktop {
class AppearanceStore;
}  // namespace novaro::desktop

namespace novaro::shell {

class SearchEntrySource;
class SearchPalette;
class SyncPill;

struct FrameDeps {
  accounts::AuthStore& auth;
  sync::SyncStatusStore& syncStatus;
  desktop::AppearanceStore& appearance;
  notifications::InboxStore& inbox;
  Connectivity& connectivity;
  const i18n::Translator& translator;
  const Clock& clock;
  QList<const SearchEntrySource*> searchSources;
};

// The signed-in window's frame: the 16 rem sidebar (header with the bell, navigation,
// sync pill, dark mode, settings, log out) beside a content area that scrolls on its own
// with a 2 rem margin. It owns the search palette and registers Ctrl+N and Ctrl+K while shown.
class Frame final : public QWidget {
  Q_OBJECT

 public:
  explicit Frame(FrameDeps deps, QWidget* parent = nullptr);
  ~Frame() override;

  // The route now shown; entries highlight by it.
  void setCurrentPath(const QString& path);
  QString currentPath() const { return m_path; }
  // The screen of the current route; the frame takes ownership and drops the previous one.
  void setContent(QWidget* screen);
  // The parent to make content under: content made there is not moved again.
  QWidget* contentParent() const { return m_contentHolder; }
  QWidget* content() const { return m_content; }

  void openSearch();
  SearchPalette* searchPalette();
  SyncPill* syncPill() const { return m_pill; }

 Q_SIGNALS:
  void navigate(const QString& path);
  void notificationsRequested();

 protected:
  void showEvent(QShowEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  void buildSidebar(QVBoxLayout* layout);
  void retranslate();
  void applyScheme();
  void renderUser();
  void renderBell();
  void renderNav();
  void loadInbox();
  QString tr(const QString& key, const QVariantMap& values = {}) const;
  // Offers to sync first or log out anyway when `count` local changes would be lost.
  void askBeforeLosingChanges(qint64 count);

  FrameDeps m_deps;
  QString m_path = QStringLiteral("/");
  QWidget* m_sidebar = nullptr;
  QLabel* m_mark = nullptr;
  QLabel* m_name = nullptr;
  QLabel* m_userName = nullptr;
  QToolButton* m_bell = nullptr;
  QLabel* m_bellBadge = nullptr;
  struct NavEntry {
    QString destination;
    QString labelKey;
    int icon;
    QPushButton* button;
  };
  QList<NavEntry> m_nav;
  SyncPill* m_pill = nullptr;
  QPushButton* m_darkMode = nullptr;
  QPushButton* m_settings = nullptr;
  QPushButton* m_logOut = nullptr;
  QScrollArea* m_scroll = nullptr;
  QWidget* m_contentHolder = nullptr;
  QVBoxLayout* m_contentLayout = nullptr;
  QPointer<QWidget> m_content;
  SearchPalette* m_palette = nullptr;
  std::function<void()> m_unregisterShortcuts;
  QString m_inboxLoadedFor;
  bool m_started = false;
};

}  // namespace novaro::shell
