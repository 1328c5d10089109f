/*
 * Turns the stored inbox entries into a flat list of view rows. setEntries renders each entry and
 * drops those that cannot render, plus read ones when unreadOnly is set. It inserts a Today or
 * Earlier heading whenever the group changes, then swaps the result in with a model reset.
 * Relative times are computed in each data() call, so refreshTimes only has to announce that those
 * roles changed.
 */
#include "notifications/InboxListModel.h"

#include <QDateTime>

#include "i18n/Translator.h"
#include "lib/util/Clock.h"
#include "notifications/notification_renderer.h"
#include "notifications/relative_time.h"

namespace novaro::notifications {

InboxListModel::InboxListModel(const i18n::Translator& translator, const Clock& clock, QObject* parent)
    : QAbstractListModel(parent), m_translator(translator), m_clock(clock) {}

void InboxListModel::setEntries(const QList<InboxEntry>& entries, bool unreadOnly) {
  const i18n::FixedTranslator& translate = m_translator.current();
  const qint64 nowMs = m_clock.nowMs();
  // This is local midnight today; entries received at or after it count as today. At 14:00, an
  // entry from 09:00 is today and one from 23:00 yesterday is earlier.
  const qint64 midnightMs = QDateTime(QDateTime::fromMSecsSinceEpoch(nowMs).date(), QTime(0, 0)).toMSecsSinceEpoch();
  std::vector<Line> lines;
  lines.reserve(std::size_t(entries.size()) + 2);
  // This is set before the unreadOnly filter, so it reports whether anything could be shown, even
  // when the filter hides every entry.
  bool anyRenderable = false;
  int count = 0;
  // Entries are newest first, so "Today" comes before "Earlier" with one heading each.
  std::optional<bool> group;
  for (const InboxEntry& entry : entries) {
    auto rendered = renderNotification(entry.type, entry.data, translate);
    if (!rendered) continue;
    anyRenderable = true;
    const bool unread = !entry.readAt.has_value();
    if (unreadOnly && !unread) continue;
    const bool today = entry.receivedAt >= midnightMs;
    // An empty optional differs from both values, so the first kept entry always opens a heading.
    if (group != today) {
      group = today;
      Line heading;
      heading.kind = Kind::Heading;
      heading.today = today;
      heading.title = m_translator.t(today ? QStringLiteral("inbox.today") : QStringLiteral("inbox.earlier"));
      lines.push_back(std::move(heading));
    }
    Line line;
    line.today = today;
    line.id = entry.id;
    line.title = std::move(rendered->title);
    line.body = std::move(rendered->body);
    line.receivedAt = entry.receivedAt;
    line.unread = unread;
    lines.push_back(std::move(line));
    ++count;
  }
  // The list is fully built before the reset, so views never see it half-filled.
  beginResetModel();
  m_lines = std::move(lines);
  m_anyRenderable = anyRenderable;
  m_entryCount = count;
  endResetModel();
}

void InboxListModel::refreshTimes() {
  // Only the time-dependent roles are announced, and an empty list emits nothing.
  if (!m_lines.empty()) Q_EMIT dataChanged(index(0), index(rowCount() - 1), {TimeRole, Qt::AccessibleDescriptionRole});
}

int InboxListModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(m_lines.size());
}

Qt::ItemFlags InboxListModel::flags(const QModelIndex& index) const {
  if (!index.isValid() || index.row() >= rowCount()) return Qt::NoItemFlags;
  // Headings are not stops for the keyboard.
  return m_lines[std::size_t(index.row())].kind == Kind::Heading ? Qt::ItemFlags(Qt::NoItemFlags)
                                                                  : Qt::ItemIsEnabled | Qt::ItemIsSelectable;
}

QVariant InboxListModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() >= rowCount()) return {};
  const Line& line = m_lines[std::size_t(index.row())];
  // The time is computed on demand, so only roles that show it ask the clock.
  const auto time = [&] { return relativeTime(line.receivedAt, m_clock.nowMs(), m_translator.language()); };
  switch (role) {
    case Qt::DisplayRole:
    case Qt::AccessibleTextRole:
      return line.title;
    case Qt::AccessibleDescriptionRole:
      return line.kind == Kind::Entry ? QVariant(line.body % u" · " % time()) : QVariant();
    case KindRole:
      return QVariant::fromValue(static_cast<int>(line.kind));
    case TimeRole:
      return line.kind == Kind::Entry ? QVariant(time()) : QVariant();
    case BodyRole:
      return line.body;
    case UnreadRole:
      return line.unread;
    case GroupRole:
      return line.today ? QStringLiteral("today") : QStringLiteral("earlier");
    case kit::IdRole:
      return line.id;
    case kit::DefaultActionRole:
      // Only entries offer the open action; headings return an empty string.
      return line.kind == Kind::Entry ? kOpen.toString() : QString();
    default:
      return {};
  }
}

}  // namespace novaro::notifications
