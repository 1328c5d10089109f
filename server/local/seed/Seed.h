#pragma once

#include <QString>
#include <QStringList>

namespace novaro::local {
class PgConnection;
}

namespace novaro::local::seed {

// `seed --data DIR (--demo | --scale N)`: demo data or a large deterministic account in the
// database of a running `serve --data DIR`. Returns the process exit code.
int seedCommand(const QStringList& args);
// `simulate ACTION --data DIR [...]`: client activity through the same procedures and triggers
// the companion app sets off, so a running desktop client sees the live notifications.
int simulateCommand(const QStringList& args);

struct DemoResult {
  QString trainerEmail;
  QString password;
  int clients = 0;
};
DemoResult seedDemo(PgConnection& db, const QString& password);

struct ScaleResult {
  QString trainerEmail;
  int clients = 0;
  qint64 logs = 0;
  qint64 setLogs = 0;
};
ScaleResult seedScale(PgConnection& db, int clients, const QString& password);

}  // namespace novaro::local::seed
