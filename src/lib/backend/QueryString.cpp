/*
 * Builds query strings by hand from an ordered name-value list, keeping duplicates and insertion
 * order.
 */
#include "lib/backend/QueryString.h"

namespace novaro::backend {

void QueryString::add(const QString& name, const QString& value) { m_items.append({name, value}); }

// Only the first parameter with this name is changed; later duplicates keep their values.
void QueryString::set(const QString& name, const QString& value) {
  for (auto& item : m_items) {
    if (item.first == name) {
      item.second = value;
      return;
    }
  }
  add(name, value);
}

std::optional<QString> QueryString::value(const QString& name) const {
  for (const auto& item : m_items)
    if (item.first == name) return item.second;
  return std::nullopt;
}

QByteArray QueryString::encoded() const {
  QByteArray out;
  for (const auto& [name, value] : m_items) {
    if (!out.isEmpty()) out += '&';
    // Every byte outside the unreserved set is escaped, so a value "x&y" becomes "x%26y".
    out += QUrl::toPercentEncoding(name);
    out += '=';
    out += QUrl::toPercentEncoding(value);
  }
  return out;
}

QUrl QueryString::applyTo(const QUrl& base) const {
  // The base loses its query and fragment; with no items the result has neither.
  QByteArray text = base.adjusted(QUrl::RemoveQuery | QUrl::RemoveFragment).toEncoded();
  if (!m_items.isEmpty()) text += '?' + encoded();
  return QUrl::fromEncoded(text, QUrl::StrictMode);
}

}  // namespace novaro::backend
