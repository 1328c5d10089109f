#pragma once

#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <optional>

namespace novaro::sync {

// A push the server refused, as the status display shows it.
struct PushFailure {
  QString table;
  QString rowId;    // the row's id, or "(unknown)"
  QString message;  // the error's message
  qint64 at = 0;    // ms since the epoch
  std::optional<QString> subjectId;  // the client a routine or relation belongs to
  bool operator==(const PushFailure&) const = default;
};

// The process-wide list of refused pushes: one entry per table and row, the newest
// 50 kept. Listeners get the whole list on every change.
class PushFailureList final : public QObject {
  Q_OBJECT

 public:
  static constexpr qsizetype kMaxEntries = 50;
  static inline const QString kUnknownRow = QStringLiteral("(unknown)");

  explicit PushFailureList(QObject* parent = nullptr);

  const QList<PushFailure>& snapshot() const { return m_entries; }

  // Replaces the row's entry (keeping its earlier subject when `subjectId` is empty) and
  // appends the new one as the newest.
  void recordPushFailure(const QString& table, const QString& rowId, const QString& message, qint64 at,
                         std::optional<QString> subjectId);
  // Drops the table's entries whose row is no longer among `pendingIds`.
  void retractPushFailures(const QString& table, const QSet<QString>& pendingIds);
  void removePushFailure(const QString& table, const QString& rowId);
  void clearPushFailures();

 Q_SIGNALS:
  void changed(const QList<novaro::sync::PushFailure>& entries);

 private:
  QList<PushFailure> m_entries;
};

}  // namespace novaro::sync
