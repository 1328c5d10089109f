#pragma once

#include <QStringList>

namespace novaro::sync::test {

// Collects the lines the program logs (as printed, "[tag] text") while it exists.
class LogCapture final {
 public:
  LogCapture();
  ~LogCapture();
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;

  QStringList lines() const;
  // True when a line starts with `prefix`.
  bool has(const QString& prefix) const;
  int countStartingWith(const QString& prefix) const;
  void clear();
};

}  // namespace novaro::sync::test
