#pragma once

#include <QString>

struct UCollator;

namespace novaro::clients {

// Compares names as the locale orders them (accents, case and digits as people expect:
// "Álvaro" next to "Alvaro", "Client 2" before "Client 10"). Falls back to a plain
// comparison when the locale's rules cannot be loaded.
class NameCollator final {
 public:
  // A BCP 47 tag such as "es" or "it-IT"; empty for the root order.
  explicit NameCollator(const QString& localeName);
  ~NameCollator();
  NameCollator(const NameCollator&) = delete;
  NameCollator& operator=(const NameCollator&) = delete;

  // Negative, zero or positive.
  int compare(const QString& a, const QString& b) const;
  bool operator()(const QString& a, const QString& b) const { return compare(a, b) < 0; }

 private:
  UCollator* m_collator = nullptr;
};

}  // namespace novaro::clients
