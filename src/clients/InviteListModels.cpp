/*
 * Turns the invitation stores into painted list rows: each model's build walks a store's state and
 * produces translated InviteRowData, and the shared refresh swaps them in with as little
 * disturbance as it can. Refresh runs on store changes, connectivity changes, language changes
 * and, while any row reports a wait, on a one-second timer that build's ticking flag starts and
 * stops. Pending direct invitations read cooldowns and busy marks from the link store, because
 * reminders for relations run through it. canRun lets callers check a click against the current
 * rows before acting.
 */
#include "clients/InviteListModels.h"

#include <QStringBuilder>
#include <QTimer>

#include "clients/InvitationStore.h"
#include "clients/InviteLinkStore.h"
#include "clients/clients_screen_rules.h"
#include "clients/invite_errors.h"
#include "clients/invite_row_view.h"
#include "i18n/Translator.h"
#include "lib/util/Clock.h"
#include "lib/util/Connectivity.h"

namespace novaro::clients {

InviteRowsModel::InviteRowsModel(const Clock& clock, const Connectivity& connectivity,
                                 const i18n::Translator& translator, QObject* parent)
    : QAbstractListModel(parent),
      m_clock(clock),
      m_connectivity(connectivity),
      m_translator(translator),
      m_tick(new QTimer(this)) {
  // One tick per second suits waits counted in whole seconds; refresh starts the timer only while
  // some row is counting down.
  m_tick->setInterval(1000);
  connect(m_tick, &QTimer::timeout, this, &InviteRowsModel::refresh);
  connect(&connectivity, &Connectivity::onlineChanged, this, &InviteRowsModel::refresh);
  connect(&translator, &i18n::Translator::languageChanged, this, &InviteRowsModel::refresh);
}

QString InviteRowsModel::tx(const QString& key, const QVariantMap& values) const { return m_translator.t(key, values); }

// Builds first so the timer follows the new rows: started when some wait is above zero, stopped
// otherwise.
void InviteRowsModel::refresh() {
  bool ticking = false;
  std::vector<InviteRowData> next = build(ticking);
  if (ticking && !m_tick->isActive()) m_tick->start();
  if (!ticking) m_tick->stop();
  // Identical rows emit nothing, so repeated store signals and ticks that change nothing cost no
  // repaint.
  if (next == m_rows) return;
  // Rows count as the same only when ids match in order: [a, b] to [a, b] with a new hint on b
  // emits one dataChanged for row 1, while [a, b] to [b, a] or to [a] resets the whole model.
  const bool sameRows = next.size() == m_rows.size() &&
                        std::equal(next.begin(), next.end(), m_rows.begin(),
                                   [](const InviteRowData& a, const InviteRowData& b) { return a.id == b.id; });
  if (!sameRows) {
    beginResetModel();
    m_rows = std::move(next);
    endResetModel();
    return;
  }
  // Same rows, new looks: tell only the rows that changed, so the current row and focus stay.
  for (std::size_t i = 0; i < next.size(); ++i) {
    if (next[i] == m_rows[i]) continue;
    m_rows[i] = std::move(next[i]);
    Q_EMIT dataChanged(index(int(i)), index(int(i)));
  }
}

int InviteRowsModel::rowCount(const QModelIndex& parent) const {
  // A flat list: a valid parent has no children.
  return parent.isValid() ? 0 : static_cast<int>(m_rows.size());
}

int InviteRowsModel::rowOf(const QString& id) const {
  for (std::size_t i = 0; i < m_rows.size(); ++i)
    if (m_rows[i].id == id) return int(i);
  return -1;
}

// Goes by the current rows, so an id that has vanished returns false, as does an action that is
// not offered or is listed as disabled.
bool InviteRowsModel::canRun(const QString& id, const QString& action) const {
  const int row = rowOf(id);
  if (row < 0) return false;
  const InviteRowData& data = m_rows[std::size_t(row)];
  return data.actions.contains(action) && !data.disabled.contains(action);
}

QVariant InviteRowsModel::data(const QModelIndex& index, int role) const {
  // Invalid indexes and rows past the end give an empty variant.
  if (!index.isValid() || index.row() >= rowCount()) return {};
  const InviteRowData& row = m_rows[std::size_t(index.row())];
  switch (role) {
    case Qt::DisplayRole:
      return row.title;
    case Qt::AccessibleTextRole:
      // Assistive technology gets the title and subtitle joined by a comma.
      return QStringList{row.title, row.subtitle}.join(QStringLiteral(", "));
    case kit::IdRole:
      return row.id;
    case kit::AvatarTextRole:
      return row.avatarText;
    case kit::BadgesRole:
      return row.badges;
    case kit::BadgeVariantsRole:
      return row.badgeVariants;
    case kit::ActionsRole:
      return row.actions;
    case kit::ActionLabelsRole:
      return row.labels;
    case kit::ActionVariantsRole:
      return row.variants;
    case kit::ActionAccessibleNamesRole: {
      // Each action label is followed by the row title, so buttons with the same label in
      // different rows get distinct names.
      QStringList names;
      for (const QString& label : row.labels) names << label % u' ' % row.title;
      return names;
    }
    case SubtitleRole:
      return row.subtitle;
    case HintsRole:
      return row.hints;
    case DisabledActionsRole:
      return row.disabled;
    case BusyActionRole:
      return row.busyAction;
    default:
      return {};
  }
}

// --- pending direct invitations ---

PendingInvitationsModel::PendingInvitationsModel(const InvitationStore& invitations, const InviteLinkStore& links,
                                                 const Clock& clock, const Connectivity& connectivity,
                                                 const i18n::Translator& translator, QObject* parent)
    : InviteRowsModel(clock, connectivity, translator, parent), m_invitations(invitations), m_links(links) {
  connect(&invitations, &InvitationStore::changed, this, &InviteRowsModel::refresh);
  connect(&links, &InviteLinkStore::changed, this, &InviteRowsModel::refresh);
  // refresh calls the virtual build, so it runs here in the derived constructor, where build
  // already resolves to this class.
  refresh();
}

std::vector<InviteRowData> PendingInvitationsModel::build(bool& ticking) const {
  const auto& links = m_links.state();
  const bool online = m_connectivity.isOnline();
  const qint64 now = m_clock.nowMs();
  const QString resend = kResend.toString();
  const QString pending = tx(QStringLiteral("status.pending"));
  const QStringList labels{tx(QStringLiteral("invites.resend")), tx(QStringLiteral("common.cancel"))};
  std::vector<InviteRowData> rows;
  rows.reserve(m_invitations.state().pendingInvitations.size());
  for (const PendingInvitation& invitation : m_invitations.state().pendingInvitations) {
    InviteRowData row;
    row.id = invitation.id;
    const QString email = invitation.clientEmail.value_or(QString());
    const QString name = invitation.clientName.value_or(QString()).trimmed();
    // The title falls back from the trimmed name to the address to a translated placeholder; the
    // avatar text falls back the same way but ends in a question mark.
    row.title = !name.isEmpty() ? name : !email.isEmpty() ? email : tx(QStringLiteral("settings.noName"));
    row.subtitle = email;
    row.avatarText = !name.isEmpty() ? name : !email.isEmpty() ? email : QStringLiteral("?");
    row.badges = {pending};
    row.badgeVariants = {QStringLiteral("warning")};
    row.actions = {resend, kCancel.toString()};
    row.labels = labels;
    row.variants = {QStringLiteral("outline"), QStringLiteral("ghost")};

    // Cooldowns are stored under the relation id by the link store's resendRelation, which is why
    // this model also listens to that store.
    const std::optional<qint64> cooldown = links.cooldownUntil.contains(row.id)
                                               ? std::optional<qint64>(links.cooldownUntil.value(row.id))
                                               : std::nullopt;
    // Seconds until a reminder may be sent, from the invite time, any server cooldown and now; a
    // value above zero keeps the timer running.
    const qint64 left = reminderSecondsLeft(invitation.invitedAt, cooldown, now);
    const bool busy = links.busy.contains(row.id);
    ticking = ticking || left > 0;
    // Resend is disabled offline, while waiting or while a request runs; cancel stays enabled in
    // all three cases.
    if (!online || left > 0 || busy) row.disabled << resend;
    if (busy) row.busyAction = resend;
    // Only one hint shows: the offline note wins over the countdown.
    if (!online)
      row.hints << tx(QStringLiteral("invites.offlineHint"));
    else if (left > 0)
      row.hints << tx(QStringLiteral("invites.availableIn"), {{QStringLiteral("time"), formatWait(double(left))}});
    rows.push_back(std::move(row));
  }
  return rows;
}

// --- open link invites ---

LinkInvitesModel::LinkInvitesModel(const InviteLinkStore& links, const Clock& clock, const Connectivity& connectivity,
                                   const i18n::Translator& translator, QObject* parent)
    : InviteRowsModel(clock, connectivity, translator, parent), m_links(links) {
  connect(&links, &InviteLinkStore::changed, this, &InviteRowsModel::refresh);
  refresh();
}

// Returns a default OpenInvite, with an empty id, when the store no longer lists the id.
OpenInvite LinkInvitesModel::invite(const QString& id) const {
  for (const OpenInvite& invite : m_links.state().openInvites)
    if (invite.id == id) return invite;
  return {};
}

std::vector<InviteRowData> LinkInvitesModel::build(bool& ticking) const {
  const auto& state = m_links.state();
  const bool online = m_connectivity.isOnline();
  const qint64 now = m_clock.nowMs();
  const QString language = m_translator.language();
  const QString edit = tx(QStringLiteral("invites.editEmail"));
  const QString remove = tx(QStringLiteral("invites.deleteInvite"));
  std::vector<InviteRowData> rows;
  rows.reserve(state.openInvites.size());
  for (const OpenInvite& invite : state.openInvites) {
    InviteRowData row;
    row.id = invite.id;
    row.title = invite.email;
    // The subtitle joins the send count, or a not-emailed note, with the expiry; an expiry that
    // does not parse is shown as its raw string.
    const QString emailed = invite.sendCount > 0
                                ? tx(QStringLiteral("invites.emailedCount"), {{QStringLiteral("count"), invite.sendCount}})
                                : tx(QStringLiteral("invites.notEmailed"));
    const auto expires = parseIsoMs(invite.expiresAt);
    const QString expiry = tx(QStringLiteral("invites.expiresOn"),
                              {{QStringLiteral("date"), expires ? mediumDate(*expires, language) : invite.expiresAt}});
    row.subtitle = emailed % QStringLiteral(" · ") % expiry;

    // inviteRowView decides the row's state, its wait and which link actions are allowed from this
    // snapshot of store, clock and connection.
    InviteRowInput input;
    input.sentAt = invite.sentAt;
    input.sendCount = invite.sendCount;
    input.expiresAt = invite.expiresAt;
    if (state.cooldownUntil.contains(invite.id)) input.cooldownUntilMs = state.cooldownUntil.value(invite.id);
    input.nowMs = now;
    input.online = online;
    input.busy = state.busy.contains(invite.id);
    input.linkKnown = state.links.contains(invite.id);
    const InviteRowView view = inviteRowView(input);
    ticking = ticking || view.secondsLeft > 0;

    const bool expired = view.state == InviteRowState::Expired;
    // An expired invite offers only the new-link action; a live one offers copy and send, labelled
    // as resend once it has been sent at least once.
    if (expired) {
      row.actions = {kNewLink.toString()};
      row.labels = {tx(QStringLiteral("invites.newLink"))};
      row.variants = {QStringLiteral("outline")};
      if (!view.canCreateLink()) row.disabled << kNewLink.toString();
      if (input.busy) row.busyAction = kNewLink.toString();
    } else {
      row.actions = {kCopy.toString(), kSend.toString()};
      row.labels = {tx(QStringLiteral("invites.copyLink")),
                    tx(invite.sendCount >= 1 ? QStringLiteral("invites.resendEmail") : QStringLiteral("invites.sendEmail"))};
      row.variants = {QStringLiteral("outline"), QStringLiteral("outline")};
      if (!view.canCopy()) row.disabled << kCopy.toString();
      if (!view.canSend()) row.disabled << kSend.toString();
      // The busy mark names the link action so its button shows progress; edit and delete are only
      // disabled.
      if (input.busy) row.busyAction = kSend.toString();
    }
    // Edit and delete follow the link actions on every row, both disabled offline or while a
    // request runs.
    row.actions << kEdit.toString() << kDelete.toString();
    row.labels << edit << remove;
    row.variants << QStringLiteral("ghost") << QStringLiteral("dangerGhost");
    if (!online || input.busy) row.disabled << kEdit.toString() << kDelete.toString();
    if (view.hint) row.hints << tx(view.hint->key, view.hint->params);
    // An expired row blocked by being offline gets the offline note in addition to any hint from
    // the view.
    if (expired && view.newLinkBlock == InviteBlock::Offline) row.hints << tx(QStringLiteral("invites.offlineHint"));
    rows.push_back(std::move(row));
  }
  return rows;
}

}  // namespace novaro::clients
