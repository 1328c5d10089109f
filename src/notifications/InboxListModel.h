#pragma once

#include <QAbstractListModel>
#include <QList>
#include <vector>

#include "kit/ItemRoles.h"
#include "notifications/InboxEntry.h"

namespace novaro {
class Clock;
}
namespace novaro::i18n {
class Translator;
}

namespace novaro::notifications {

// The inbox panel's lines: the entries this program can render, newest first, under a
// "Today" and an "Earlier" heading row; all of them or only the unread ones. Relative times
// are worked out when a line is shown, so a long inbox costs only what is on screen.
class InboxListModel final : public QAbstractListModel {
  Q_OBJECT

 public:
  enum Role {
    KindRole = kit::FirstItemRole,  // Kind
    TimeRole,                       // QString: "2 hours ago"
    BodyRole,                       // QString
    UnreadRole,                     // bool
    GroupRole,                      // QString: "today" or "earlier"
  };
  enum class Kind { Heading, Entry };
  static constexpr QStringView kOpen = u"open";

  InboxListModel(const i18n::Translator& translator, const Clock& clock, QObject* parent = nullptr);

  void setEntries(const QList<InboxEntry>& entries, bool unreadOnly);
  // Whether any entry (read or not) could be rendered, for the empty text.
  bool anyRenderable() const { return m_anyRenderable; }
  int entryCount() const { return m_entryCount; }
  // The relative times moved on.
  void refreshTimes();

  int rowCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
  Qt::ItemFlags flags(const QModelIndex& index) const override;

 private:
  struct Line {
    Kind kind = Kind::Entry;
    bool today = false;
    QString id;
    QString title;  // the heading's text for a heading
    QString body;
    qint64 receivedAt = 0;
    bool unread = false;
  };

  const i18n::Translator& m_translator;
  const Clock& m_clock;
  std::vector<Line> m_lines;
  bool m_anyRenderable = false;
  int m_entryCount = 0;
};

}  // namespace novaro::notifications
