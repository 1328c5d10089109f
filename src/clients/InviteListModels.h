#pragma once

#include <QAbstractListModel>
#include <QStringList>
#include <vector>

#include "clients/OpenInvite.h"
#include "kit/ItemRoles.h"

class QTimer;

namespace novaro {
class Clock;
class Connectivity;
}  // namespace novaro
namespace novaro::i18n {
class Translator;
}

namespace novaro::clients {

class InvitationStore;
class InviteLinkStore;

// Roles of the invitation rows beyond the kit's.
enum InviteRowRole : int {
  SubtitleRole = kit::FirstItemRole,  // QString: the line under the title
  HintsRole,                          // QStringList: short notes under it (the wait, offline)
  DisabledActionsRole,                // QStringList: action ids that cannot run right now
  BusyActionRole,                     // QString: the action whose request is running
};

// One painted invitation row, everything already translated.
struct InviteRowData {
  QString id;
  QString title;
  QString subtitle;
  QString avatarText;  // empty: no avatar
  QStringList badges;
  QStringList badgeVariants;
  QStringList actions;
  QStringList labels;
  QStringList variants;
  QStringList disabled;
  QString busyAction;
  QStringList hints;

  friend bool operator==(const InviteRowData&, const InviteRowData&) = default;
};

// A list of invitation rows in the kit's row roles. Rebuilt from the stores on every change;
// while a row waits for its time it is rebuilt each second so the wait counts down.
class InviteRowsModel : public QAbstractListModel {
  Q_OBJECT

 public:
  int rowCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;

  const std::vector<InviteRowData>& rows() const { return m_rows; }
  // The row of `id`, or -1.
  int rowOf(const QString& id) const;
  // Whether `action` of the row of `id` may run now (false for an unknown row or action).
  bool canRun(const QString& id, const QString& action) const;

  void refresh();

 protected:
  InviteRowsModel(const Clock& clock, const Connectivity& connectivity, const i18n::Translator& translator,
                  QObject* parent);
  // The rows as they are now; `ticking` set when a wait is counting down.
  virtual std::vector<InviteRowData> build(bool& ticking) const = 0;
  QString tx(const QString& key, const QVariantMap& values = {}) const;

  const Clock& m_clock;
  const Connectivity& m_connectivity;
  const i18n::Translator& m_translator;

 private:
  std::vector<InviteRowData> m_rows;
  QTimer* m_tick;
};

// Pending direct invitations: the person, a "Pending" badge, "Resend" (after its wait, online)
// and "Cancel".
class PendingInvitationsModel final : public InviteRowsModel {
  Q_OBJECT

 public:
  static constexpr QStringView kResend = u"resend";
  static constexpr QStringView kCancel = u"cancel";

  PendingInvitationsModel(const InvitationStore& invitations, const InviteLinkStore& links, const Clock& clock,
                          const Connectivity& connectivity, const i18n::Translator& translator,
                          QObject* parent = nullptr);

 protected:
  std::vector<InviteRowData> build(bool& ticking) const override;

 private:
  const InvitationStore& m_invitations;
  const InviteLinkStore& m_links;
};

// Open link invites: the address, how often it was e-mailed and when it expires, the link
// actions of the moment ("Create a new link" once expired), "Edit email" and "Delete".
class LinkInvitesModel final : public InviteRowsModel {
  Q_OBJECT

 public:
  static constexpr QStringView kCopy = u"copy";
  static constexpr QStringView kSend = u"send";
  static constexpr QStringView kNewLink = u"newLink";
  static constexpr QStringView kEdit = u"edit";
  static constexpr QStringView kDelete = u"delete";

  LinkInvitesModel(const InviteLinkStore& links, const Clock& clock, const Connectivity& connectivity,
                   const i18n::Translator& translator, QObject* parent = nullptr);

  // The invite as the store lists it now (an empty id when it is gone).
  OpenInvite invite(const QString& id) const;

 protected:
  std::vector<InviteRowData> build(bool& ticking) const override;

 private:
  const InviteLinkStore& m_links;
};

}  // namespace novaro::clients
