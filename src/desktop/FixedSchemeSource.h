#pragma once

#include "desktop/SystemSchemeSource.h"

namespace novaro::desktop {

// A system preference set by hand: for tests, and for platforms that cannot report one
// (no answer, so "system" counts as dark).
class FixedSchemeSource final : public SystemSchemeSource {
  Q_OBJECT

 public:
  explicit FixedSchemeSource(std::optional<bool> prefersDark = std::nullopt, QObject* parent = nullptr)
      : SystemSchemeSource(parent), m_prefersDark(prefersDark) {}

  std::optional<bool> prefersDark() const override { return m_prefersDark; }
  void setPrefersDark(std::optional<bool> value) {
    if (value == m_prefersDark) return;
    m_prefersDark = value;
    Q_EMIT preferenceChanged();
  }

 private:
  std::optional<bool> m_prefersDark;
};

}  // namespace novaro::desktop
