/*
 * Builds the signed-in frame, a fixed-width sidebar beside a scroll area that holds the current
 * screen, and keeps it in step with the stores handed in through FrameDeps. Auth changes redraw
 * the user name and may load the inbox, inbox changes redraw the bell badge, appearance changes
 * restyle and relabel, and language changes relabel. Sidebar buttons only emit navigate; the
 * highlight moves when the owner calls setCurrentPath. Inbox loading and the keyboard shortcuts
 * wait for the first show, and the search palette is built only when first asked for.
 */
#include "shell/Frame.h"

#include <QCoro/QCoroTask>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QStyle>
#include <QToolButton>
#include <QVBoxLayout>

#include "accounts/AuthStore.h"
#include "i18n/Translator.h"
#include "kit/Button.h"
#include "kit/ConfirmDialog.h"
#include "kit/Theme.h"
#include "lib/sync/SyncStatusStore.h"
#include "lib/util/Logging.h"
#include "notifications/InboxStore.h"
#include "desktop/AppearanceStore.h"
#include "shell/SearchPalette.h"
#include "shell/SyncPill.h"
#include "kit/frame_icons.h"
#include "shell/frame_rules.h"
#include "shell/shortcuts.h"
#include "lib/util/Detached.h"

namespace novaro::shell {

namespace {

// One style sheet for the frame and its descendants, palette rows included, matched by object
// names and the dynamic properties frameNav, navActive and selected. The highlight colour blends
// surface with primary at weight 0.22 when dark and 0.14 when light.
QString frameStyleSheet(const kit::Theme& theme) {
  const auto& t = theme.tokens();
  const QString activeBg =
      kit::Theme::mix(QColor::fromString(t.surface), QColor::fromString(t.primary), theme.isDark() ? 0.22 : 0.14).name();
  QString s;
  s += u"QWidget#frameSidebar { background: " % t.surface % u"; border-right: 1px solid " % t.border % u"; }\n";
  s += u"QWidget#frameContent { background: " % t.background % u"; }\n";
  s += u"QScrollArea#contentScrollArea { background: " % t.background % u"; border: none; }\n";
  s += u"QLabel#productNameLabel { font-size: 16px; font-weight: 700; color: " % t.text % u"; }\n";
  s += u"QLabel#userNameLabel { font-size: 12px; color: " % t.textSecondary % u"; }\n";
  s += u"QPushButton[frameNav] { text-align: left; padding: 9px 12px; border: none; border-radius: 8px; "
       u"background: transparent; font-size: 14px; color: " % t.textSecondary % u"; }\n";
  s += u"QPushButton[frameNav]:hover { background: " % t.surfaceHover % u"; color: " % t.text % u"; }\n";
  s += u"QPushButton[frameNav][navActive=\"true\"] { background: " % activeBg % u"; color: " % t.primaryText %
       u"; font-weight: 500; }\n";
  s += u"QToolButton#bellButton { border: none; border-radius: 8px; background: transparent; padding: 6px; }\n";
  s += u"QToolButton#bellButton:hover { background: " % t.surfaceHover % u"; }\n";
  s += u"QLabel#bellBadgeLabel { background: " % t.danger % u"; color: " % t.onDanger %
       u"; border-radius: 8px; font-size: 10px; font-weight: 700; padding: 0px 4px; }\n";
  s += u"QFrame#sidebarDivider { background: " % t.border % u"; border: none; }\n";
  s += u"QPushButton#syncPillButton { text-align: left; padding: 8px 12px 8px 30px; border: 1px solid " % t.border %
       u"; border-radius: 8px; background: " % t.surface % u"; color: " % t.text % u"; font-size: 13px; }\n";
  s += u"QPushButton#syncPillButton:hover { background: " % t.surfaceHover % u"; }\n";
  s += u"QScrollArea#paletteResultsScrollArea, QWidget#paletteResultsList { background: transparent; }\n";
  s += u"QFrame#paletteResultRow { border-radius: 8px; background: transparent; }\n";
  s += u"QFrame#paletteResultRow[selected=\"true\"] { background: " % activeBg % u"; }\n";
  s += u"QLabel#paletteLabel { font-weight: 600; color: " % t.text % u"; }\n";
  s += u"QLabel#paletteIconLabel { border-radius: 8px; background: " % activeBg % u"; color: " % t.primaryText %
       u"; font-weight: 700; }\n";
  s += u"QLabel#escHintLabel { border: 1px solid " % t.border % u"; border-radius: 4px; padding: 2px 6px; }\n";
  return s;
}

QPushButton* sidebarButton(const char* name, QWidget* parent) {
  auto* button = new QPushButton(parent);
  button->setObjectName(QString::fromLatin1(name));
  // The frameNav property is what the style sheet's nav button rules select on.
  button->setProperty("frameNav", true);
  button->setCursor(Qt::PointingHandCursor);
  button->setIconSize(QSize(18, 18));
  return button;
}

void setActive(QPushButton* button, bool active) {
  // An unset property is invalid, so the first call always applies; later calls with an unchanged
  // value return early.
  if (button->property("navActive").toBool() == active && button->property("navActive").isValid()) return;
  button->setProperty("navActive", active);
  // Qt style sheets do not re-match property selectors when a property changes, so the button is
  // unpolished and polished to pick up the new look.
  button->style()->unpolish(button);
  button->style()->polish(button);
  if (active)
    button->setAccessibleDescription(QStringLiteral("current page"));
  else
    button->setAccessibleDescription(QString());
}

// The user id is taken by value because the coroutine runs after the caller returns; a reference
// could dangle. A failed load is logged and swallowed, never thrown into the detached task.
QCoro::Task<void> loadInboxFor(notifications::InboxStore& inbox, QString userId) {
  try {
    co_await inbox.load(userId);
  } catch (const std::exception& e) {
    qCWarning(log::inbox) << "loading the inbox failed:" << e.what();
  }
}

}  // namespace

Frame::Frame(FrameDeps deps, QWidget* parent) : QWidget(parent), m_deps(std::move(deps)) {
  setObjectName(QStringLiteral("frame"));
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(0);

  m_sidebar = new QWidget(this);
  m_sidebar->setObjectName(QStringLiteral("frameSidebar"));
  m_sidebar->setAttribute(Qt::WA_StyledBackground, true);
  // The sidebar keeps 16 rem whatever the window width; the scroll area takes all the rest through
  // its stretch of 1.
  m_sidebar->setFixedWidth(kit::rem(16));
  auto* side = new QVBoxLayout(m_sidebar);
  side->setContentsMargins(kit::rem(1), kit::rem(1), kit::rem(1), kit::rem(1));
  side->setSpacing(kit::rem(0.25));
  buildSidebar(side);
  row->addWidget(m_sidebar);

  m_scroll = new QScrollArea(this);
  m_scroll->setObjectName(QStringLiteral("contentScrollArea"));
  // With a resizable widget the holder follows the viewport's width, so content wraps to it and
  // only scrolls when taller than the view.
  m_scroll->setWidgetResizable(true);
  m_scroll->setFrameShape(QFrame::NoFrame);
  m_contentHolder = new QWidget;
  m_contentHolder->setObjectName(QStringLiteral("frameContent"));
  m_contentHolder->setAttribute(Qt::WA_StyledBackground, true);
  m_contentLayout = new QVBoxLayout(m_contentHolder);
  m_contentLayout->setContentsMargins(kit::rem(2), kit::rem(2), kit::rem(2), kit::rem(2));
  m_scroll->setWidget(m_contentHolder);
  row->addWidget(m_scroll, 1);

  // loadInbox returns early until the first show and for a user already loaded, so auth changes
  // that keep the same user cost only a redraw.
  connect(&m_deps.auth, &accounts::AuthStore::changed, this, [this] {
    renderUser();
    loadInbox();
  });
  connect(&m_deps.inbox, &notifications::InboxStore::changed, this, &Frame::renderBell);
  connect(&m_deps.appearance, &desktop::AppearanceStore::changed, this, [this] {
    applyScheme();
    retranslate();
  });
  connect(&m_deps.translator, &i18n::Translator::languageChanged, this, &Frame::retranslate);

  // These run after every widget exists because they set icons and text on the sidebar parts;
  // renderNav then marks "/" from the default path.
  applyScheme();
  retranslate();
  renderNav();
}

Frame::~Frame() {
  // The shortcuts exist only if the frame was ever shown, so the callable may be empty here.
  if (m_unregisterShortcuts) m_unregisterShortcuts();
}

QString Frame::tr(const QString& key, const QVariantMap& values) const { return m_deps.translator.t(key, values); }

void Frame::buildSidebar(QVBoxLayout* layout) {
  auto* header = new QHBoxLayout;
  header->setSpacing(kit::rem(0.75));
  m_mark = new QLabel(m_sidebar);
  m_mark->setObjectName(QStringLiteral("appIconLabel"));
  m_mark->setFixedSize(40, 40);
  header->addWidget(m_mark);
  auto* names = new QVBoxLayout;
  names->setSpacing(0);
  m_name = new QLabel(QStringLiteral("Novaro Coach"), m_sidebar);  // the product name is not translated
  m_name->setObjectName(QStringLiteral("productNameLabel"));
  m_userName = new QLabel(m_sidebar);
  m_userName->setObjectName(QStringLiteral("userNameLabel"));
  m_userName->setMinimumWidth(0);
  // An ignored horizontal policy stops a long name from widening the header; renderUser elides the
  // text to fit instead.
  m_userName->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  names->addWidget(m_name);
  names->addWidget(m_userName);
  header->addLayout(names, 1);

  m_bell = new QToolButton(m_sidebar);
  m_bell->setObjectName(QStringLiteral("bellButton"));
  m_bell->setIconSize(QSize(18, 18));
  // Room for the badge on the icon's upper right corner, inside the button (a child
  // widget outside its parent would be cut off).
  m_bell->setFixedSize(kit::rem(2), kit::rem(2));
  m_bell->setCursor(Qt::PointingHandCursor);
  m_bellBadge = new QLabel(m_bell);
  m_bellBadge->setObjectName(QStringLiteral("bellBadgeLabel"));
  m_bellBadge->setAlignment(Qt::AlignCenter);
  // The badge lets clicks through to the bell underneath.
  m_bellBadge->setAttribute(Qt::WA_TransparentForMouseEvents);
  m_bellBadge->hide();
  connect(m_bell, &QToolButton::clicked, this, &Frame::notificationsRequested);
  header->addWidget(m_bell, 0, Qt::AlignTop);
  layout->addLayout(header);
  layout->addSpacing(kit::rem(1));

  // Each entry holds destination path, translation key, object name and icon; the icon is stored
  // as an int in NavEntry and cast back in applyScheme.
  const QList<std::tuple<const char*, const char*, const char*, kit::FrameIcon>> entries{
      {"/", "navigation.dashboard", "navDashboardButton", kit::FrameIcon::Dashboard},
      {"/clients", "trainer.clients", "navClientsButton", kit::FrameIcon::Clients},
      {"/routines", "trainer.routines", "navRoutinesButton", kit::FrameIcon::Routines}};
  for (const auto& [destination, key, name, icon] : entries) {
    auto* button = sidebarButton(name, m_sidebar);
    const QString path = QString::fromLatin1(destination);
    connect(button, &QPushButton::clicked, this, [this, path] { Q_EMIT navigate(path); });
    m_nav.append({path, QString::fromLatin1(key), static_cast<int>(icon), button});
    layout->addWidget(button);
  }
  layout->addStretch(1);

  auto* divider = new QFrame(m_sidebar);
  divider->setObjectName(QStringLiteral("sidebarDivider"));
  divider->setFixedHeight(1);
  layout->addWidget(divider);
  layout->addSpacing(kit::rem(0.5));

  m_pill = new SyncPill(m_deps.syncStatus, m_deps.connectivity, m_deps.clock, m_deps.translator, m_sidebar);
  layout->addWidget(m_pill);
  layout->addSpacing(kit::rem(0.25));

  m_darkMode = sidebarButton("darkModeButton", m_sidebar);
  connect(m_darkMode, &QPushButton::clicked, this, [this] { m_deps.appearance.toggleDarkMode(); });
  layout->addWidget(m_darkMode);
  m_settings = sidebarButton("settingsButton", m_sidebar);
  connect(m_settings, &QPushButton::clicked, this, [this] { Q_EMIT navigate(QStringLiteral("/settings")); });
  layout->addWidget(m_settings);
  m_logOut = sidebarButton("logOutButton", m_sidebar);
  // Signs out at once, unless that would throw away changes the server has not got.
  connect(m_logOut, &QPushButton::clicked, this, [this] {
    if (const auto lost = m_deps.auth.changesLostBySignOut()) askBeforeLosingChanges(*lost);
    else util::startDetached(m_deps.auth.signOut(), log::auth(), "sign-out failed:");
  });
  layout->addWidget(m_logOut);
}

void Frame::askBeforeLosingChanges(qint64 count) {
  // The dialog is parented to the frame and deletes itself on close, so each click builds a fresh
  // one.
  auto* dialog = new kit::ConfirmDialog(this, tr(QStringLiteral("auth.logoutUnsynced.title")),
                                        kit::ConfirmDialog::Variant::Danger);
  dialog->setObjectName(QStringLiteral("logOutUnsyncedDialog"));
  dialog->setDescription(
      tr(QStringLiteral("auth.logoutUnsynced.description"), {{QStringLiteral("count"), count}}));
  dialog->setConfirmText(tr(QStringLiteral("auth.logoutUnsynced.logOutAnyway")));
  dialog->setCancelText(tr(QStringLiteral("auth.logoutUnsynced.syncFirst")));
  dialog->setCloseLabel(tr(QStringLiteral("common.close")));
  connect(dialog, &kit::ConfirmDialog::confirmed, this,
          [this] { util::startDetached(m_deps.auth.signOut(), log::auth(), "sign-out failed:"); });
  // "Sync first" only starts a sync; sign-out is not retried when it finishes.
  connect(dialog->cancelButton(), &QPushButton::clicked, this,
          [this] { util::startDetached(m_deps.syncStatus.syncNow(), log::sync(), "sync before sign-out failed:"); });
  connect(dialog, &kit::Overlay::closed, dialog, &QObject::deleteLater);
  dialog->open();
}

void Frame::applyScheme() {
  const bool dark = m_deps.appearance.state().darkMode;
  const kit::Theme theme(dark);
  // The sheet and every icon are rebuilt from the theme, because the pixmaps are painted in token
  // colours and do not follow the style sheet.
  setStyleSheet(frameStyleSheet(theme));
  const auto& t = theme.tokens();
  const QColor ink = QColor::fromString(t.textSecondary);
  m_mark->setPixmap(kit::appMark(QColor::fromString(t.primary), QColor::fromString(t.onPrimary), 40));
  m_bell->setIcon(kit::frameIcon(kit::FrameIcon::Bell, QColor::fromString(t.text)));
  for (auto& entry : m_nav) entry.button->setIcon(kit::frameIcon(static_cast<kit::FrameIcon>(entry.icon), ink));
  // The button shows a sun in dark mode and a moon in light mode.
  m_darkMode->setIcon(kit::frameIcon(dark ? kit::FrameIcon::Sun : kit::FrameIcon::Moon, ink));
  m_settings->setIcon(kit::frameIcon(kit::FrameIcon::Settings, ink));
  m_logOut->setIcon(kit::frameIcon(kit::FrameIcon::LogOut, ink));
  m_pill->setDarkScheme(dark);
}

void Frame::retranslate() {
  for (auto& entry : m_nav) {
    entry.button->setText(tr(entry.labelKey));
    // The accessible name follows the translated text.
    entry.button->setAccessibleName(entry.button->text());
  }
  m_darkMode->setText(tr(QStringLiteral("settings.darkMode")));
  m_settings->setText(tr(QStringLiteral("settings.title")));
  m_logOut->setText(tr(QStringLiteral("auth.logout")));
  renderUser();
  // The bell's tooltip and accessible name are translated, so a language change redraws it as
  // well.
  renderBell();
}

void Frame::renderUser() {
  const auto& profile = m_deps.auth.state().profile;
  QString name;
  // The full name wins unless missing or empty, then the e-mail; with no profile the label is
  // empty.
  if (profile) name = profile->fullName.value_or(QString()).isEmpty() ? profile->email : *profile->fullName;
  m_userName->setToolTip(name);
  // The elision width is the 16 rem sidebar minus the 40 pixel mark and 5.5 rem for the two 1 rem
  // margins, two 0.75 rem header gaps and the 2 rem bell, which is what remains for the names
  // column.
  m_userName->setText(m_userName->fontMetrics().elidedText(name, Qt::ElideRight, kit::rem(16) - 40 - kit::rem(5.5)));
}

void Frame::renderBell() {
  const int unread = m_deps.inbox.state().unreadCount;
  const QString badge = bellBadgeText(unread);
  const QString name = unread > 0 ? tr(QStringLiteral("inbox.openUnread"), {{QStringLiteral("count"), unread}})
                                  : tr(QStringLiteral("inbox.open"));
  m_bell->setAccessibleName(name);
  m_bell->setToolTip(name);
  m_bellBadge->setText(badge);
  m_bellBadge->setVisible(!badge.isEmpty());
  if (!badge.isEmpty()) {
    m_bellBadge->adjustSize();
    // The badge is at least 16 pixels wide and 16 high, pinned to the bell's top-right corner: a
    // hint width of 22 places it at x = bell width − 22.
    const int w = std::max(16, m_bellBadge->sizeHint().width());
    m_bellBadge->setGeometry(m_bell->width() - w, 0, w, 16);
  }
}

void Frame::renderNav() {
  for (auto& entry : m_nav) setActive(entry.button, navEntryActive(entry.destination, m_path));
  // Settings is highlighted by the same rule as the nav entries although it is not among them.
  setActive(m_settings, navEntryActive(QStringLiteral("/settings"), m_path));
}

void Frame::setCurrentPath(const QString& path) {
  m_path = path;
  renderNav();
}

void Frame::setContent(QWidget* screen) {
  if (m_content) {
    m_contentLayout->removeWidget(m_content);
    // Deletion of the old screen is deferred; the new one is reparented to the holder by the
    // layout, so the frame owns it from here.
    m_content->deleteLater();
  }
  m_content = screen;
  if (screen) m_contentLayout->addWidget(screen);
}

SearchPalette* Frame::searchPalette() {
  // Built on first use: nothing of it shows at start.
  if (!m_palette) {
    // The palette is a child of the frame, laid over its whole rect on each opening and kept at
    // that size by resizeEvent while open.
    m_palette = new SearchPalette(m_deps.translator, m_deps.searchSources, this);
    connect(m_palette, &SearchPalette::navigate, this, &Frame::navigate);
  }
  return m_palette;
}

void Frame::openSearch() {
  SearchPalette* palette = searchPalette();
  palette->setGeometry(rect());
  palette->open();
}

void Frame::loadInbox() {
  const auto& profile = m_deps.auth.state().profile;
  // Loads once per user after the first show: signing in as A loads, a further change keeping A
  // skips, switching to B loads again. The id is recorded before loading starts, so a failed load
  // is not retried for that user.
  if (!m_started || !profile || profile->id == m_inboxLoadedFor) return;
  m_inboxLoadedFor = profile->id;
  util::startDetached(loadInboxFor(m_deps.inbox, profile->id), log::inbox());
}

void Frame::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // Only the first show starts anything; hiding and showing again registers nothing twice.
  if (m_started) return;
  m_started = true;
  loadInbox();
  ShortcutRecord newRoutine{QStringLiteral("n"), true, std::nullopt, tr(QStringLiteral("settings.shortcutNewRoutine")),
                            [this] { Q_EMIT navigate(QStringLiteral("/routines/new")); }};
  ShortcutRecord search{QStringLiteral("k"), true, std::nullopt, tr(QStringLiteral("settings.shortcutSearch")),
                        [this] { openSearch(); }};
  // The shortcuts go on the top-level window so they act anywhere in it; the returned callable is
  // kept for the destructor to remove them.
  m_unregisterShortcuts = registerShortcuts(window(), {newRoutine, search});
}

void Frame::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  // A closed palette is not resized here; openSearch sets its size each time it opens.
  if (m_palette && m_palette->isOpen()) m_palette->setGeometry(rect());
}

}  // namespace novaro::shell
