/*
 * Reads the portal's colour-scheme once at construction, in a blocking call of up to 500 ms, then
 * tracks SettingChanged on the same bus. Each raw value is mapped through fromPortalValue into
 * m_prefersDark. preferenceChanged fires only when that mapped value differs from the previous
 * one. Without a connected bus, the source stays unknown and never subscribes.
 */
#include "desktop/PortalSchemeSource.h"

#include <QDBusMessage>
#include <QDBusReply>

namespace novaro::desktop {

namespace {

const QString kService = QStringLiteral("org.freedesktop.portal.Desktop");
const QString kPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString kInterface = QStringLiteral("org.freedesktop.portal.Settings");
const QString kGroup = QStringLiteral("org.freedesktop.appearance");
const QString kKey = QStringLiteral("color-scheme");
constexpr int kReadTimeoutMs = 500;

// Read answers a variant inside a variant; unwrap until a plain value remains.
QVariant unwrap(QVariant value) {
  // Each pass strips one QDBusVariant layer, until the value is of some other type.
  while (value.canConvert<QDBusVariant>() && value.userType() == qMetaTypeId<QDBusVariant>())
    value = value.value<QDBusVariant>().variant();
  return value;
}

}  // namespace

std::optional<bool> PortalSchemeSource::fromPortalValue(uint value) {
  if (value == 1) return true;
  if (value == 2) return false;
  return std::nullopt;
}

PortalSchemeSource::PortalSchemeSource(QDBusConnection bus, QObject* parent)
    : SystemSchemeSource(parent), m_bus(std::move(bus)) {
  if (!m_bus.isConnected()) return;
  // One short call at start so the first frame already has the right colours.
  QDBusMessage read = QDBusMessage::createMethodCall(kService, kPath, kInterface, QStringLiteral("Read"));
  read << kGroup << kKey;
  // A failed or timed-out call leaves m_prefersDark empty, but the subscription below is still
  // made.
  const QDBusMessage reply = m_bus.call(read, QDBus::Block, kReadTimeoutMs);
  if (reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty()) {
    bool ok = false;
    const uint value = unwrap(reply.arguments().constFirst()).toUInt(&ok);
    if (ok) m_prefersDark = fromPortalValue(value);
  }
  // QtDBus takes the receiving slot by its signature only.
  m_bus.connect(kService, kPath, kInterface, QStringLiteral("SettingChanged"), this,
                SLOT(onSettingChanged(QString, QString, QDBusVariant)));
}

void PortalSchemeSource::onSettingChanged(const QString& group, const QString& key, const QDBusVariant& value) {
  if (group != kGroup || key != kKey) return;
  bool ok = false;
  const uint raw = unwrap(value.variant()).toUInt(&ok);
  // A value that is not a number counts as no preference. A change from 1 to such a value
  // therefore emits, and prefersDark then reports nothing.
  const std::optional<bool> next = ok ? fromPortalValue(raw) : std::nullopt;
  if (next == m_prefersDark) return;
  m_prefersDark = next;
  Q_EMIT preferenceChanged();
}

}  // namespace novaro::desktop
