/*
 * Holds one realtime subscription for the signed-in user: setUser() cancels the previous
 * Subscription and opens the private "user:<id>" channel. Each Subscribed status starts a backfill
 * pass that queries the backend's notifications from a window based on the stored cursor and hands
 * the rows to InboxStore::backfill(). Each "notification" broadcast the renderer accepts is stored
 * through InboxStore::receive() and then shown as a toast. The Subscription is shared by the
 * channel callbacks and the coroutines; its cancelled flag and the currencyTest() closure let work
 * still in flight notice that it was replaced or that the LiveChannel is gone.
 */
#include "notifications/LiveChannel.h"

#include <QDateTime>
#include <QJsonArray>
#include <QPointer>

#include "i18n/FixedTranslator.h"
#include "lib/backend/RealtimeChannel.h"
#include "lib/backend/RealtimeClient.h"
#include "lib/backend/SupabaseClient.h"
#include "lib/util/Clock.h"
#include "lib/util/Errors.h"
#include "lib/util/Logging.h"
#include "notifications/InboxStore.h"
#include "notifications/ToastPresenter.h"
#include "notifications/backfill_rows.h"
#include "notifications/notification_renderer.h"
#include "lib/util/Detached.h"

namespace novaro::notifications {

// backfillRunning and backfillAgain keep the passes for one subscription from overlapping.
struct LiveChannel::Subscription {
  QString userId;
  bool cancelled = false;
  QPointer<backend::RealtimeChannel> channel;
  bool backfillRunning = false;
  bool backfillAgain = false;
};

LiveChannel::LiveChannel(backend::SupabaseClient& client, InboxStore& inbox, ToastPresenter& toasts,
                         TranslatorProvider translator, const Clock& clock, QObject* parent)
    : QObject(parent),
      m_client(client),
      m_inbox(inbox),
      m_toasts(toasts),
      m_translator(std::move(translator)),
      m_clock(clock) {}

// Cancelling removes the channel from the client before this object goes.
LiveChannel::~LiveChannel() { cancelCurrent(); }

void LiveChannel::setUser(const std::optional<QString>& userId) {
  // An empty id is handled as no user.
  if (userId && userId->isEmpty()) return setUser(std::nullopt);
  // The same user on a live subscription is a no-op, so a repeated call does not rejoin.
  if (userId && m_current && !m_current->cancelled && m_current->userId == *userId) return;
  cancelCurrent();
  if (userId) start(*userId);
}

std::optional<QString> LiveChannel::userId() const {
  if (!m_current || m_current->cancelled) return std::nullopt;
  return m_current->userId;
}

bool LiveChannel::isBackfilling() const { return m_current && m_current->backfillRunning; }

void LiveChannel::cancelCurrent() {
  // m_current is cleared first, so currency tests for the old subscription fail from here on.
  const std::shared_ptr<Subscription> previous = std::exchange(m_current, nullptr);
  if (!previous) return;
  previous->cancelled = true;
  if (previous->channel) {
    try {
      m_client.removeChannel(previous->channel);
    } catch (...) {
      // The channel is gone either way; nothing listens to it any more.
    }
    previous->channel = nullptr;
  }
}

void LiveChannel::start(const QString& userId) {
  auto subscription = std::make_shared<Subscription>();
  subscription->userId = userId;
  m_current = subscription;
  // m_current is set before the join starts, so userId() already reports the new user.
  util::startDetached(open(subscription), log::inbox());
}

std::function<bool()> LiveChannel::currencyTest(const std::shared_ptr<Subscription>& subscription) const {
  return [weak = std::weak_ptr<Subscription>(subscription), self = QPointer<const LiveChannel>(this)] {
    const auto alive = weak.lock();
    // Current only while the subscription still exists, is not cancelled, the LiveChannel is alive
    // and still holds this very subscription.
    return alive && !alive->cancelled && self && self->m_current == alive;
  };
}

QCoro::Task<void> LiveChannel::open(std::shared_ptr<Subscription> subscription) {
  QPointer<LiveChannel> self(this);
  // Join with the session's token of the moment (renewed first when it is about to expire).
  try {
    // A failed token refresh is ignored and the join goes ahead.
    co_await m_client.realtime().freshToken();
  } catch (...) {
  }
  // During the await the LiveChannel may have been destroyed or the subscription replaced.
  if (!self || subscription->cancelled) co_return;

  backend::ChannelConfig config;
  config.isPrivate = true;
  backend::RealtimeChannel* channel = m_client.channel(QStringLiteral("user:") + subscription->userId, config);
  subscription->channel = channel;
  const std::weak_ptr<Subscription> weak(subscription);
  // The callbacks hold only a weak pointer, so a replaced subscription is not kept alive by them;
  // handleBroadcast() tests currency itself.
  channel->onBroadcast(QStringLiteral("notification"), [this, self, weak](const QJsonObject& payload) {
    const auto alive = weak.lock();
    if (!self || !alive) return;
    util::startDetached(handleBroadcast(alive, payload), log::inbox());
  });
  connect(channel, &backend::RealtimeChannel::statusChanged, this,
          [this, weak](backend::ChannelStatus status, const QString& error) {
            const auto alive = weak.lock();
            if (!alive) return;
            // Every Subscribed status, a rejoin included, leads to onSubscribed().
            if (status == backend::ChannelStatus::Subscribed) {
              onSubscribed(alive);
            } else if (!error.isEmpty()) {
              qCWarning(log::inbox).noquote()
                  << "live channel" << backend::channelStatusName(status) << QStringLiteral("(%1)").arg(error);
            }
          });
  channel->subscribe();
}

void LiveChannel::onSubscribed(const std::shared_ptr<Subscription>& subscription) {
  if (subscription->cancelled || m_current != subscription) return;
  Q_EMIT subscribed(subscription->userId);
  // However many joins arrive during a pass, they are all served by one more pass after it.
  if (subscription->backfillRunning) {
    subscription->backfillAgain = true;
    return;
  }
  // Started detached; the flags on the subscription keep a second one from starting while it runs.
  util::startDetached(runBackfill(subscription), log::inbox());
}

QCoro::Task<void> LiveChannel::runBackfill(std::shared_ptr<Subscription> subscription) {
  QPointer<LiveChannel> self(this);
  subscription->backfillRunning = true;
  do {
    subscription->backfillAgain = false;
    // A fresh currency test each pass, bound to this subscription.
    co_await backfillPass(subscription->userId, currencyTest(subscription));
    // If the LiveChannel is gone, the loop stops without touching anything more.
    if (!self) co_return;
    Q_EMIT backfillPassFinished(subscription->userId);
  } while (subscription->backfillAgain && !subscription->cancelled);
  subscription->backfillRunning = false;
  subscription->backfillAgain = false;
}

QCoro::Task<void> LiveChannel::backfillPass(QString userId, std::function<bool()> isCurrent) {
  QPointer<LiveChannel> self(this);
  try {
    // The window start comes from the stored cursor, or none, and the current time.
    const qint64 windowStart = backfillWindowStart(m_inbox.backfillCursor(userId), m_clock.nowMs());
    const backend::QueryResult result =
        co_await m_client.from(QStringLiteral("notifications"))
            .select(QStringLiteral("id,type,data,created_at"))
            .eq(QStringLiteral("profile_id"), userId)
            .gte(QStringLiteral("created_at"), QDateTime::fromMSecsSinceEpoch(windowStart, Qt::UTC))
            .order(QStringLiteral("created_at"), backend::OrderOptions{false, std::nullopt, QString()})
            .limit(BACKFILL_PAGE)
            .execute();
    // A result for a replaced subscription is dropped.
    if (!self || !isCurrent()) co_return;
    BackfillBatch batch = parseBackfillRows(result.data.toArray());
    if (!batch.newest) co_return;  // nothing usable: the cursor stays where it is
    co_await m_inbox.backfill(userId, std::move(batch.rows), std::move(isCurrent), batch.newest);
  } catch (const std::exception& error) {
    // Exceptions end the pass quietly, so runBackfill() still emits backfillPassFinished.
    qCInfo(log::inbox).noquote() << "backfill pass ended:" << errorMessage(error);
  } catch (...) {
  }
}

QCoro::Task<void> LiveChannel::handleBroadcast(std::shared_ptr<Subscription> subscription, QJsonObject payload) {
  const std::function<bool()> isCurrent = currencyTest(subscription);
  if (!isCurrent()) co_return;
  const QJsonValue typeValue = payload.value(QLatin1StringView("type"));
  // A payload without a string type is dropped; data that is not an object becomes an empty one.
  if (!typeValue.isString()) co_return;
  const QString type = typeValue.toString();
  const QJsonValue dataValue = payload.value(QLatin1StringView("data"));
  const QJsonObject data = dataValue.isObject() ? dataValue.toObject() : QJsonObject();
  const std::optional<RenderedNotification> rendered = renderNotification(type, data, m_translator());
  // A notification the renderer cannot render is neither stored nor shown.
  if (!rendered) co_return;

  std::optional<QString> id;
  if (const QJsonValue value = payload.value(QLatin1StringView("id")); value.isString() && !value.toString().isEmpty())
    id = value.toString();
  std::optional<qint64> receivedAt;
  if (const QJsonValue value = payload.value(QLatin1StringView("created_at")); value.isString())
    receivedAt = parseNotificationTime(value.toString());
  // For example, an id without a parsable created_at is dropped, and receive() then makes a fresh
  // id and uses now.
  if (!receivedAt) id.reset();  // the inbox takes both from the broadcast or neither

  QPointer<LiveChannel> self(this);
  try {
    co_await m_inbox.receive(subscription->userId, type, data, isCurrent, id, receivedAt);
  } catch (const std::exception& error) {
    // A failed store is logged and the toast is still shown if the subscription is current.
    qCWarning(log::inbox).noquote() << "could not store a live notification:" << errorMessage(error);
  }
  if (!self || !isCurrent()) co_return;
  // The texts are copied out before the next await.
  const RenderedNotification texts = *rendered;
  co_await m_toasts.showToast(texts.title, texts.body);
  if (self) Q_EMIT notificationShown(type);
}

}  // namespace novaro::notifications
