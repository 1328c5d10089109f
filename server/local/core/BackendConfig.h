#pragma once

#include <QString>
#include <QStringList>
#include <QtGlobal>

namespace novaro::local {

// Everything `serve` can be told on its command line.
struct BackendConfig {
  QString dataDir;
  quint16 port = 0;               // 0 picks a free port
  QString pgHost;                 // socket folder of a running cluster; empty = own cluster in DATA/pg
  bool dropDatabaseOnExit = true; // with pgHost: the scratch database goes away on a clean stop
  bool confirmEmail = false;      // sign-up answers with a bare user until the mailed link is followed
  QString outboxDir;              // mails (confirmation, recovery, e-mail change) are written here
  qint64 jwtExpirySeconds = 3600;
  qint64 refreshReuseIntervalSeconds = 10;
  qint64 flowStateExpirySeconds = 300;
  bool fastPasswordHashing = false;  // minimum Argon2id limits: for tests only
  // Where redirects fall back to when redirect_to is not allowed, and the extra allowed targets.
  QString siteUrl = QStringLiteral("com.quillworks.novaro.coach.desktop://auth/callback");
  QStringList redirectAllowList;
  bool faults = false;                    // fault switches under /_local/v1/faults
  int realtimeJoinErrorDelayMs = 5000;    // wait before a refused channel join is answered
};

}  // namespace novaro::local
