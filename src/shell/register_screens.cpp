/*
 * Registers one screen factory per route with the context's screen registry, then installs the
 * frame factory that wraps signed-in content. Each factory takes the stores and services it needs
 * from the AppContext, builds its screen under the given parent and forwards the screen's navigate
 * signal to the window's Router, so screens never hold the router. Helper objects built without a
 * parent, such as trainer directories and search sources, are reparented to the screen or frame
 * once it exists, so they are deleted with it. Several factories share a QPointer through a
 * shared_ptr that is filled only after construction, so callbacks made before the screen exists
 * reach it later and see null once it is gone.
 */
#include "shell/register_screens.h"

#include <QPointer>
#include <QUrlQuery>
#include <memory>
#include <utility>

#include "accounts/AuthStore.h"
#include "accounts/RegisterScreen.h"
#include "accounts/SignInScreen.h"
#include "shell/settings_screen_factory.h"
#include "clients/ClientStore.h"
#include "clients/ClientDetailScreen.h"
#include "clients/ClientsScreen.h"
#include "clients/companion_links.h"
#include "clients/DashboardScreen.h"
#include "i18n/Translator.h"
#include "kit/Toasts.h"
#include "notifications/InboxPanel.h"
#include "routines/BuilderScreen.h"
#include "routines/RoutinesScreen.h"
#include "routines/RoutineStore.h"
#include "shell/AppContext.h"
#include "shell/ClientSearchSource.h"
#include "shell/DetachedWindows.h"
#include "shell/Frame.h"
#include "shell/Router.h"
#include "shell/SearchEntrySource.h"
#include "shell/StoreTrainerDirectory.h"
#include "shell/UpdateNotice.h"
#include "shell/route_table.h"
#include "shell/shortcuts.h"

namespace novaro::shell {

namespace {

// Feeds the search palette one entry per routine, reading the store afresh on each call so the
// list follows the current store state; the store and translator are held by reference and must
// outlive this source.
class RoutineSearchSource final : public QObject, public SearchEntrySource {
 public:
  RoutineSearchSource(const routines::RoutineStore& store, const i18n::Translator& translator, QObject* parent)
      : QObject(parent), m_store(store), m_translator(translator) {}
  QList<PaletteEntry> paletteEntries() const override {
    const i18n::Translator& translator = m_translator;
    // The lambda captures a local reference, which is enough because routinePaletteEntry calls it
    // at once, inside this loop.
    const PaletteTranslate tr = [&translator](const QString& key) { return translator.t(key); };
    QList<PaletteEntry> entries;
    for (const auto& routine : m_store.state().routines)
      entries.append(routinePaletteEntry(routine.id, routine.name, routine.isActive, tr));
    return entries;
  }

 private:
  const routines::RoutineStore& m_store;
  const i18n::Translator& m_translator;
};

// Errors of the signed-out screens go to the toast host of the screen's window.
accounts::ErrorToast windowErrorToast(std::shared_ptr<QPointer<QWidget>> screen) {
  // The pointer is still empty when this callback is made and is filled after the screen is built;
  // a message arriving before that, or after the screen is deleted, is dropped instead of shown.
  return [screen](const QString& message) {
    if (*screen) kit::Toasts::of(*screen)->error(message);
  };
}

// Serves both the new and the edit route: a set routineId means edit. Only a new routine reads a
// client from the query, e.g. "/routines/new?clientId=42" gives clientId "42", while an empty
// value leaves it unset.
QWidget* buildRoutineBuilder(const ScreenArgs& args, QWidget* parent, std::optional<QString> routineId) {
  AppContext& c = args.ctx;
  AppContext* context = &c;
  auto* directory = new StoreTrainerDirectory(c.auth(), c.clients(), nullptr);
  std::optional<QString> clientId;
  if (!routineId) {
    const QString value = QUrlQuery(args.match.query).queryItemValue(QStringLiteral("clientId"), QUrl::FullyDecoded);
    if (!value.isEmpty()) clientId = value;
  }
  routines::BuilderDeps deps{c.routines(), c.sync(), c.connectivity(), *directory, c.translator(), c.clock(),
                             routineId, clientId, {}, {}, {}, {}};
  // Filled once the screen exists, so a new-window request passes the builder itself, or null once
  // it is deleted, to openRoutineWindow.
  auto shown = std::make_shared<QPointer<QWidget>>();
  deps.openInNewWindow = [context, shown](const QString& id) { openRoutineWindow(*context, *shown, id); };
  // Ctrl+S, or Cmd+S on macOS, with Shift not required; the unregister function from
  // registerShortcuts goes back to the builder.
  deps.registerSaveShortcut = [](QWidget* window, std::function<void()> save) {
    return registerShortcuts(window, {ShortcutRecord{QStringLiteral("s"), true, std::nullopt,
                                                     QStringLiteral("Save routine"), std::move(save)}});
  };
  auto* screen = new routines::BuilderScreen(deps, parent);
  *shown = screen;
  // BuilderDeps holds the directory by reference, so it is parented to the screen to live exactly
  // as long as it.
  directory->setParent(screen);
  Router* router = &args.router;
  QObject::connect(screen, &routines::BuilderScreen::navigate, router,
                   [router](const QString& path, bool replace) { router->navigate(path, replace); });
  return screen;
}

// The search sources are made before the frame because FrameDeps takes them, then reparented to it
// so they are deleted with the frame.
QWidget* buildFrame(const FrameArgs& args, QWidget* parent) {
  AppContext& ctx = args.ctx;
  auto* clientSource = new ClientSearchSource(ctx.clients(), nullptr);
  auto* routineSource = new RoutineSearchSource(ctx.routines(), ctx.translator(), nullptr);
  auto* frame = new Frame(FrameDeps{ctx.auth(), ctx.syncStatus(), ctx.appearance(), ctx.inbox(), ctx.connectivity(),
                                    ctx.translator(), ctx.clock(), {clientSource, routineSource}},
                          parent);
  clientSource->setParent(frame);
  routineSource->setParent(frame);
  frame->setContent(args.makeContent(frame->contentParent()));
  Router* router = &args.router;
  QObject::connect(frame, &Frame::navigate, router, [router](const QString& path) { router->navigate(path); });
  // Sets the current path once at build, then keeps it in step on every Router::changed.
  frame->setCurrentPath(router->current().path);
  QObject::connect(router, &Router::changed, frame, [frame, router] { frame->setCurrentPath(router->current().path); });
  attachUpdateNotice(ctx, frame);

  // The bell's panel is made on first use and goes with the frame.
  auto panel = std::make_shared<QPointer<notifications::InboxPanel>>();
  AppContext* context = &ctx;
  QObject::connect(frame, &Frame::notificationsRequested, frame, [frame, router, panel, context] {
    // A null QPointer means the panel was never made or has been destroyed, so a later bell
    // request builds a fresh one.
    if (!*panel) {
      *panel = new notifications::InboxPanel(context->inbox(), context->translator(), context->clock(), frame);
      // Ties the panel's deletion to the frame's destruction as well.
      QObject::connect(frame, &QObject::destroyed, *panel, &QObject::deleteLater);
      QObject::connect(*panel, &notifications::InboxPanel::navigate, router,
                       [router](const QString& path) { router->navigate(path); });
    }
    (*panel)->open();
  });
  return frame;
}

}  // namespace

void attachUpdateNotice(AppContext& ctx, QWidget* frame) {
  accounts::AuthStore* auth = &ctx.auth();
  // Nothing is kept here; the notice gets the frame and a callback that reads the auth store's
  // signed-in state each time it is called, not once.
  new UpdateNotice(ctx.updater(), ctx.translator(), frame, [auth] { return auth->state().isAuthenticated; });
}

void registerScreens(AppContext& ctx) {
  ScreenRegistry& screens = ctx.screens();

  screens.add(routes::kLogin, [](const ScreenArgs& args, QWidget* parent) -> QWidget* {
    AppContext& c = args.ctx;
    auto shown = std::make_shared<QPointer<QWidget>>();
    auto* screen = new accounts::SignInScreen(c.auth(), c.backend(), c.browserSignIn(), c.translator(),
                                              windowErrorToast(shown), parent);
    *shown = screen;
    Router* router = &args.router;
    QObject::connect(screen, &accounts::SignInScreen::navigate, router,
                     [router](const QString& path) { router->navigate(path); });
    return screen;
  });
  screens.add(routes::kRegister, [](const ScreenArgs& args, QWidget* parent) -> QWidget* {
    auto* screen = new accounts::RegisterScreen(args.ctx.auth(), args.ctx.translator(), parent);
    Router* router = &args.router;
    QObject::connect(screen, &accounts::RegisterScreen::navigate, router,
                     [router](const QString& path) { router->navigate(path); });
    return screen;
  });

  // The run's first dashboard is part of start-up: the window comes up before its attention
  // list is computed and before the stores read their whole lists. Later ones compute first,
  // so returning to it shows no placeholders.
  auto firstDashboard = std::make_shared<bool>(true);
  screens.add(routes::kDashboard, [firstDashboard](const ScreenArgs& args, QWidget* parent) -> QWidget* {
    AppContext& c = args.ctx;
    clients::DashboardDeps deps{c.auth(), c.clients(), c.routines(), c.database(), c.settings(), c.translator(),
                                c.clock(), &c.syncStatus()};
    // std::exchange returns the old value and stores false: the first dashboard gets true, every
    // later one false.
    deps.attentionAfterFirstPaint = std::exchange(*firstDashboard, false);
    // Both deferrals follow the same flag, so stores and attention list are deferred together or
    // not at all.
    deps.storesAfterFirstPaint = deps.attentionAfterFirstPaint;
    auto* screen = new clients::DashboardScreen(deps, parent);
    Router* router = &args.router;
    QObject::connect(screen, &clients::DashboardScreen::navigate, router,
                     [router](const QString& path) { router->navigate(path); });
    return screen;
  });

  screens.add(routes::kClients, [](const ScreenArgs& args, QWidget* parent) -> QWidget* {
    AppContext& c = args.ctx;
    auto* screen = new clients::ClientsScreen(
        clients::ClientsScreenDeps{c.auth(), c.clients(), c.invitations(), c.inviteLinks(), c.database(),
                                   c.connectivity(), c.translator(), c.clock()},
        parent);
    Router* router = &args.router;
    QObject::connect(screen, &clients::ClientsScreen::navigate, router,
                     [router](const QString& path) { router->navigate(path); });
    return screen;
  });

  screens.add(routes::kClientDetail, [](const ScreenArgs& args, QWidget* parent) -> QWidget* {
    AppContext& c = args.ctx;
    AppContext* context = &c;
    auto shown = std::make_shared<QPointer<QWidget>>();
    clients::ClientDetailDeps deps{c.auth(), c.clients(), c.routines(), c.exerciseLogs(), c.database(), c.backend(),
                                   c.settings(), c.translator(), c.clock(), &c.syncStatus()};
    deps.openInNewWindow = [context, shown](const QString& clientId) { openClientWindow(*context, *shown, clientId); };
    // The companion links are computed afresh for each detail screen built.
    deps.companionAppUrl = clients::companionAppUrl();
    deps.companionDownloadUrl = clients::companionDownloadUrl();
    deps.openCompanionApp = [context](const QUrl& url) { return context->openCompanionApp(url); };
    deps.openInBrowser = [context](const QUrl& url) { return context->openExternalUrl(url); };
    deps.openPath = [context](const QString& path) { return context->openLocalPath(path); };
    // The id arrives already percent-decoded by matchRoute, e.g. "/clients/abc" gives "abc".
    auto* screen = new clients::ClientDetailScreen(deps, args.match.params.value(QStringLiteral("clientId")), parent);
    *shown = screen;
    Router* router = &args.router;
    QObject::connect(screen, &clients::ClientDetailScreen::navigate, router,
                     [router](const QString& path) { router->navigate(path); });
    return screen;
  });

  screens.add(routes::kRoutineNew, [](const ScreenArgs& args, QWidget* parent) -> QWidget* {
    // No routineId, so the builder reads clientId from the query.
    return buildRoutineBuilder(args, parent, std::nullopt);
  });
  screens.add(routes::kRoutineEdit, [](const ScreenArgs& args, QWidget* parent) -> QWidget* {
    // "/routines/new" never reaches here, because routePatterns ranks kRoutineNew before this
    // parameter route.
    return buildRoutineBuilder(args, parent, args.match.params.value(QStringLiteral("routineId")));
  });

  screens.add(routes::kRoutines, [](const ScreenArgs& args, QWidget* parent) -> QWidget* {
    AppContext& c = args.ctx;
    // Same pattern as the builder: the directory is made without a parent, then handed to the
    // screen.
    auto* directory = new StoreTrainerDirectory(c.auth(), c.clients(), nullptr);
    auto* screen = new routines::RoutinesScreen(routines::RoutinesDeps{c.routines(), *directory, c.translator()}, parent);
    directory->setParent(screen);
    Router* router = &args.router;
    QObject::connect(screen, &routines::RoutinesScreen::navigate, router,
                     [router](const QString& path) { router->navigate(path); });
    return screen;
  });

  screens.add(routes::kSettings, [](const ScreenArgs& args, QWidget* parent) -> QWidget* {
    return createSettingsScreen(args.ctx, parent);
  });

  // The frame factory wraps the content of signed-in windows.
  ctx.setFrameFactory(buildFrame);
}

}  // namespace novaro::shell
