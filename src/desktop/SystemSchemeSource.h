#pragma once

#include <QObject>
#include <optional>

namespace novaro::desktop {

// The operating system's light/dark preference ("prefers-color-scheme").
class SystemSchemeSource : public QObject {
  Q_OBJECT

 public:
  using QObject::QObject;
  ~SystemSchemeSource() override = default;

  // true for dark, false for light, nothing when the platform cannot tell.
  virtual std::optional<bool> prefersDark() const = 0;

 Q_SIGNALS:
  // The preference changed (or became known).
  void preferenceChanged();
};

}  // namespace novaro::desktop
