/*
 * Turns configured or environment-supplied backend settings into a checked project URL and key.
 * The URL is normalised and accepted only over https, or over plain http when the host is
 * loopback; anything else throws an Error with a readable reason.
 */
#include "lib/backend/BackendConfig.h"

#include <QHostAddress>

#include "lib/util/Errors.h"

namespace novaro::backend {

// A variable that is set but empty still replaces the build default. The key is trimmed, and the
// URL goes through checkedUrl, so this can throw.
BackendConfig BackendConfig::fromEnvironment() {
  QString url = QStringLiteral(NOVARO_DEFAULT_BACKEND_URL);
  QString key = QStringLiteral(NOVARO_DEFAULT_ANON_KEY);
  if (qEnvironmentVariableIsSet("NOVARO_BACKEND_URL")) url = qEnvironmentVariable("NOVARO_BACKEND_URL");
  if (qEnvironmentVariableIsSet("NOVARO_ANON_KEY")) key = qEnvironmentVariable("NOVARO_ANON_KEY");
  return BackendConfig{checkedUrl(url), key.trimmed()};
}

bool BackendConfig::isLoopbackHost(const QString& host) {
  if (host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0) return true;
  QHostAddress address;
  return address.setAddress(host) && address.isLoopback();
}

QUrl BackendConfig::checkedUrl(const QString& text) {
  const QUrl url(text.trimmed(), QUrl::StrictMode);
  if (!url.isValid() || url.host().isEmpty())
    throw Error(QStringLiteral("The backend address is not a valid URL: ") + text);
  const QString scheme = url.scheme().toLower();
  QUrl clean = url.adjusted(QUrl::RemoveQuery | QUrl::RemoveFragment);
  QString path = clean.path();
  while (path.endsWith(QLatin1Char('/'))) path.chop(1);
  clean.setPath(path);
  if (scheme == QLatin1String("https")) return clean;
  if (scheme == QLatin1String("http")) {
    if (isLoopbackHost(url.host())) return clean;
    throw Error(QStringLiteral("Refusing an unencrypted backend address (http://) outside this machine: ") +
                url.host());
  }
  throw Error(QStringLiteral("The backend address must start with https://"));
}

}  // namespace novaro::backend
