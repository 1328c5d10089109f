#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QUrl>
#include <optional>
#include <utility>

namespace novaro::backend {

// An ordered list of query parameters, each name and value percent-encoded in full
// (everything but A–Z a–z 0–9 - . _ ~), so `+`, `,`, `(`, `)`, `"` and `&` in values reach the
// server as the characters they are.
class QueryString final {
 public:
  void add(const QString& name, const QString& value);
  // Replaces the value of an existing parameter, or adds it.
  void set(const QString& name, const QString& value);
  std::optional<QString> value(const QString& name) const;
  bool isEmpty() const { return m_items.isEmpty(); }
  const QList<std::pair<QString, QString>>& items() const { return m_items; }

  QByteArray encoded() const;
  // `base` with this query attached (any query on `base` is replaced).
  QUrl applyTo(const QUrl& base) const;

 private:
  QList<std::pair<QString, QString>> m_items;
};

}  // namespace novaro::backend
