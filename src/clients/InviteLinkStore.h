#pragma once

#include <QCoro/QCoroTask>
#include <QHash>
#include <QObject>
#include <QSet>
#include <QString>
#include <vector>

#include "clients/InviteActions.h"
#include "clients/OpenInvite.h"

namespace novaro {
class Clock;
}

namespace novaro::clients {

struct InviteLinkState {
  std::vector<OpenInvite> openInvites;  // newest first
  bool isLoading = false;
  bool loadFailed = false;
  bool loaded = false;  // a load has succeeded since the last reset: the list is known
  QHash<QString, qint64> cooldownUntil;  // invite or relation id -> ms since the epoch
  QSet<QString> busy;                    // invite or relation ids with an operation running
  QHash<QString, QString> links;         // invite id -> link URL, as far as known
};

// Link invites of the "training" service: the open list, creating, renewing, re-addressing,
// deleting and e-mailing invites, and reminders of pending relations. Operations on one id
// run one at a time; a reset makes every answer still in flight be ignored.
class InviteLinkStore final : public QObject {
  Q_OBJECT

 public:
  struct LinkRequest {
    QString id;
    QString email;
  };

  InviteLinkStore(InviteActions& actions, const Clock& clock, QObject* parent = nullptr);

  const InviteLinkState& state() const { return m_state; }

  // Never throws; a failure sets loadFailed.
  QCoro::Task<void> loadOpenInvites();
  QCoro::Task<InviteActionResult> createInvite(QString email);
  QCoro::Task<InviteActionResult> getLink(LinkRequest row);
  QCoro::Task<InviteActionResult> updateInviteEmail(QString inviteId, QString email);
  QCoro::Task<InviteActionResult> deleteInvite(QString inviteId);
  QCoro::Task<InviteActionResult> sendEmail(QString inviteId);
  QCoro::Task<InviteActionResult> resendRelation(QString relationId);
  void reset();

  static inline const QString kServiceType = QStringLiteral("training");

 Q_SIGNALS:
  void changed();

 private:
  bool enter(const QString& id);
  void leave(const QString& id, quint64 epoch);
  static InviteActionResult busyResult();
  void touch(const QString& id);
  void removeLocally(const QString& id);
  void putInFront(const IssuedInvite& invite, const QString& email);
  OpenInvite* find(const QString& id);
  void storeCooldown(const QString& id, const std::optional<qint64>& until);

  InviteActions& m_actions;
  const Clock& m_clock;
  InviteLinkState m_state;
  quint64 m_epoch = 0;
  quint64 m_loadSeq = 0;
  quint64 m_opCounter = 0;
  QHash<QString, quint64> m_touched;
  QHash<QString, quint64> m_removed;
};

}  // namespace novaro::clients
