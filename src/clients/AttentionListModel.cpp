/*
 * Serves the dashboard's attention rows to the kit's list views. setRows swaps the whole vector
 * inside a model reset. data() builds every text on each call from the row's reasons through the
 * translator, so nothing translated is stored and retranslate only has to announce that every row
 * changed. A row with a NoRoutine reason gets a create-routine action before open-client. The
 * actions, labels, variants and accessible-names lists keep the same order, so entry i of each
 * describes the same button.
 */
#include "clients/AttentionListModel.h"

#include <algorithm>

#include "i18n/Translator.h"
#include "kit/ItemRoles.h"

namespace novaro::clients {

AttentionListModel::AttentionListModel(const i18n::Translator& translator, QObject* parent)
    : QAbstractListModel(parent), m_translator(translator) {}

// A reset rather than insert or remove signals, because the whole list is replaced; views drop
// every index they held.
void AttentionListModel::setRows(std::vector<AttentionRow> rows) {
  beginResetModel();
  m_rows = std::move(rows);
  endResetModel();
}

// Texts are made in data(), so announcing the full range is enough to make views fetch them again.
// The empty check keeps index(-1) out of the signal when there are no rows.
void AttentionListModel::retranslate() {
  if (!m_rows.empty()) Q_EMIT dataChanged(index(0), index(rowCount() - 1));
}

int AttentionListModel::rowCount(const QModelIndex& parent) const {
  // A flat list: a valid parent, meaning a child of some row, has no rows.
  return parent.isValid() ? 0 : static_cast<int>(m_rows.size());
}

QString AttentionListModel::reasonText(const AttentionReason& reason) const {
  // The {count} placeholder takes reason.value; only the Quiet and Hard keys are given it.
  const QVariantMap count{{QStringLiteral("count"), reason.value}};
  switch (reason.kind) {
    case AttentionReason::Kind::NoRoutine:
      return m_translator.t(QStringLiteral("coachDesktop.dashboard.reason.noRoutine"));
    case AttentionReason::Kind::NeverLogged:
      return m_translator.t(QStringLiteral("coachDesktop.dashboard.reason.neverLogged"));
    case AttentionReason::Kind::Quiet:
      return m_translator.t(QStringLiteral("coachDesktop.dashboard.reason.quiet"), count);
    case AttentionReason::Kind::Hard:
      return m_translator.t(QStringLiteral("coachDesktop.dashboard.reason.hard"), count);
  }
  // Reached only when kind holds a value outside the four listed.
  return {};
}

QVariant AttentionListModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() >= rowCount()) return {};
  const AttentionRow& row = m_rows[std::size_t(index.row())];
  // Decides the extra action across three parallel roles below.
  const bool noRoutine = std::any_of(row.reasons.begin(), row.reasons.end(), [](const AttentionReason& reason) {
    return reason.kind == AttentionReason::Kind::NoRoutine;
  });
  const QString open = m_translator.t(QStringLiteral("coachDesktop.dashboard.openClient"));
  switch (role) {
    case Qt::DisplayRole:
    case kit::AvatarTextRole:
      return row.name;
    case kit::IdRole:
      return row.clientId;
    case kit::BadgesRole: {
      QStringList texts;
      for (const AttentionReason& reason : row.reasons) texts << reasonText(reason);
      return texts;
    }
    case kit::BadgeVariantsRole: {
      QStringList variants;
      // Hard reasons get the danger colour; every other reason gets warning.
      for (const AttentionReason& reason : row.reasons)
        variants << (reason.kind == AttentionReason::Kind::Hard ? QStringLiteral("danger") : QStringLiteral("warning"));
      return variants;
    }
    case kit::ActionsRole:
      // Same order as the labels and variants: with NoRoutine, ids [createRoutine, openClient]
      // pair with variants [primary, outline].
      return noRoutine ? QStringList{kCreateRoutine.toString(), kOpenClient.toString()}
                       : QStringList{kOpenClient.toString()};
    case kit::ActionLabelsRole: {
      QStringList labels;
      if (noRoutine) labels << m_translator.t(QStringLiteral("coachDesktop.dashboard.createRoutine"));
      return labels << open;
    }
    case kit::ActionVariantsRole:
      return noRoutine ? QStringList{QStringLiteral("primary"), QStringLiteral("outline")}
                       : QStringList{QStringLiteral("outline")};
    case kit::ActionAccessibleNamesRole: {
      QStringList names;
      // Each name carries the client's name after the action text, so screen readers can tell the
      // buttons of different rows apart.
      if (noRoutine) names << m_translator.t(QStringLiteral("coachDesktop.dashboard.createRoutine")) % u' ' % row.name;
      return names << open % u' ' % row.name;
    }
    case Qt::AccessibleTextRole: {
      // The name followed by each reason's text, joined with ", ".
      QStringList parts{row.name};
      for (const AttentionReason& reason : row.reasons) parts << reasonText(reason);
      return parts.join(QStringLiteral(", "));
    }
    default:
      return {};
  }
}

}  // namespace novaro::clients
