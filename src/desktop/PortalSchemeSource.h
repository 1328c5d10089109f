#pragma once

#include <QDBusConnection>
#include <QDBusVariant>
#include <optional>

#include "desktop/SystemSchemeSource.h"

namespace novaro::desktop {

// The desktop's colour-scheme preference from the settings portal
// (org.freedesktop.appearance color-scheme: 1 dark, 2 light, 0 no preference), followed
// through its SettingChanged signal. Without a session bus or portal there is no answer.
class PortalSchemeSource final : public SystemSchemeSource {
  Q_OBJECT

 public:
  explicit PortalSchemeSource(QDBusConnection bus = QDBusConnection::sessionBus(), QObject* parent = nullptr);

  std::optional<bool> prefersDark() const override { return m_prefersDark; }

  // 1 -> dark, 2 -> light, anything else -> no preference.
  static std::optional<bool> fromPortalValue(uint value);

 private Q_SLOTS:
  void onSettingChanged(const QString& group, const QString& key, const QDBusVariant& value);

 private:
  QDBusConnection m_bus;
  std::optional<bool> m_prefersDark;
};

}  // namespace novaro::desktop
