#pragma once

#include <QCoro/QCoroTask>
#include <QJsonObject>
#include <QObject>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

namespace novaro {
class Clock;
}

namespace novaro::backend {
class SupabaseClient;
}

namespace novaro::i18n {
class FixedTranslator;
}

namespace novaro::notifications {

class InboxStore;
class ToastPresenter;

// The signed-in trainer's private channel "user:<id>": every broadcast "notification" goes
// to the inbox and, when this program can render it, to a desktop toast. Each join and
// rejoin runs a backfill pass from the notifications table, so what arrived while the link
// was down is not lost. At most one subscription exists; a newer one makes every older
// piece of work (a late broadcast, a pass still reading) drop its result.
class LiveChannel final : public QObject {
  Q_OBJECT

 public:
  // The language of the moment, frozen for one notification.
  using TranslatorProvider = std::function<i18n::FixedTranslator()>;

  LiveChannel(backend::SupabaseClient& client, InboxStore& inbox, ToastPresenter& toasts, TranslatorProvider translator,
              const Clock& clock, QObject* parent = nullptr);
  ~LiveChannel() override;

  // The user to listen for: the profile id of a signed-in trainer, or none (signed out, or
  // a profile that is not a trainer's). Another id replaces the subscription; the id that
  // already has a live subscription changes nothing.
  void setUser(const std::optional<QString>& userId);
  std::optional<QString> userId() const;
  bool isBackfilling() const;

  // Reads what the backend holds for the user since the cursor and stores it in the inbox.
  // Never throws; a failure only means the next join reads the same window again.
  QCoro::Task<void> backfillPass(QString userId, std::function<bool()> isCurrent);

 Q_SIGNALS:
  // The channel reported SUBSCRIBED (first join or a rejoin).
  void subscribed(const QString& userId);
  // One backfill pass ended (whatever it found).
  void backfillPassFinished(const QString& userId);
  // A broadcast was stored and handed to the toasts.
  void notificationShown(const QString& type);

 private:
  struct Subscription;

  void start(const QString& userId);
  void cancelCurrent();
  QCoro::Task<void> open(std::shared_ptr<Subscription> subscription);
  void onSubscribed(const std::shared_ptr<Subscription>& subscription);
  QCoro::Task<void> runBackfill(std::shared_ptr<Subscription> subscription);
  QCoro::Task<void> handleBroadcast(std::shared_ptr<Subscription> subscription, QJsonObject payload);
  std::function<bool()> currencyTest(const std::shared_ptr<Subscription>& subscription) const;

  backend::SupabaseClient& m_client;
  InboxStore& m_inbox;
  ToastPresenter& m_toasts;
  TranslatorProvider m_translator;
  const Clock& m_clock;
  std::shared_ptr<Subscription> m_current;
};

}  // namespace novaro::notifications
