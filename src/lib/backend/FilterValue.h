#pragma once

#include <QDateTime>
#include <QString>

namespace novaro::backend {

// One operand of a table filter, written as the table API reads it. Times travel as UTC
// with a "Z" so no "+" offset has to survive the query string.
class FilterValue final {
 public:
  FilterValue(const QString& text) : m_text(text) {}  // NOLINT(google-explicit-constructor)
  FilterValue(const char* text) : m_text(QString::fromUtf8(text)) {}  // NOLINT
  FilterValue(QLatin1String text) : m_text(text) {}  // NOLINT
  FilterValue(int number) : m_text(QString::number(number)) {}  // NOLINT
  FilterValue(qint64 number) : m_text(QString::number(number)) {}  // NOLINT
  FilterValue(double number) : m_text(QString::number(number, 'g', 17)) {}  // NOLINT
  FilterValue(bool flag) : m_text(flag ? QStringLiteral("true") : QStringLiteral("false")) {}  // NOLINT
  FilterValue(const QDateTime& time)  // NOLINT
      : m_text(time.toUTC().toString(Qt::ISODateWithMs)) {}

  const QString& text() const { return m_text; }

 private:
  QString m_text;
};

}  // namespace novaro::backend
