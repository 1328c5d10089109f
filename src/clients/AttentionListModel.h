#pragma once

#include <QAbstractListModel>
#include <vector>

#include "clients/dashboard_rules.h"

namespace novaro::i18n {
class Translator;
}

namespace novaro::clients {

// The dashboard's clients who need attention, one row each, in the kit's row roles: the
// name, a badge per reason (hard ratings in the danger colour), and "Create routine" beside
// "No active routine" before "Open client". Texts follow the translator's language.
class AttentionListModel final : public QAbstractListModel {
  Q_OBJECT

 public:
  static constexpr QStringView kCreateRoutine = u"createRoutine";
  static constexpr QStringView kOpenClient = u"openClient";

  explicit AttentionListModel(const i18n::Translator& translator, QObject* parent = nullptr);

  void setRows(std::vector<AttentionRow> rows);
  const std::vector<AttentionRow>& rows() const { return m_rows; }
  // The texts were translated anew.
  void retranslate();

  int rowCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;

 private:
  QString reasonText(const AttentionReason& reason) const;

  const i18n::Translator& m_translator;
  std::vector<AttentionRow> m_rows;
};

}  // namespace novaro::clients
