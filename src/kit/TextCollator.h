#pragma once

#include <QString>
#include <memory>

struct UCollator;

namespace novaro::kit {

// Compares texts the way people read lists: case and accents are ignored and
// runs of digits compare by their numeric value ("a2" before "a10").
class TextCollator final {
 public:
  // `locale` is a language code such as "en" or "it"; an unknown one uses the root rules.
  explicit TextCollator(const QString& locale = QStringLiteral("en"));
  ~TextCollator();
  TextCollator(const TextCollator&) = delete;
  TextCollator& operator=(const TextCollator&) = delete;

  // <0, 0 or >0.
  int compare(QStringView a, QStringView b) const;

 private:
  struct Close {
    void operator()(UCollator* collator) const;
  };
  std::unique_ptr<UCollator, Close> m_collator;
};

}  // namespace novaro::kit
