#pragma once

#include <QString>
#include <QUrl>

namespace novaro::backend {

// Where the hosted project lives and the public key every request carries.
struct BackendConfig {
  QUrl url;
  QString anonKey;

  // Build settings, overridden by NOVARO_BACKEND_URL / NOVARO_ANON_KEY when those are set.
  static BackendConfig fromEnvironment();
  // Parses and checks a project URL: https anywhere, plain http only on loopback.
  // Throws novaro::Error with a readable reason otherwise.
  static QUrl checkedUrl(const QString& text);
  static bool isLoopbackHost(const QString& host);
};

}  // namespace novaro::backend
