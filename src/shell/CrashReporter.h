#pragma once

#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QString>
#include <QUrl>
#include <exception>
#include <optional>

class QNetworkAccessManager;

namespace novaro::shell {

struct CrashReporterSettings {
  QString dsn;  // empty: nothing is reported
  QString environment = QStringLiteral("production");
  QString release;  // "coach-desktop@<version>"
  QJsonObject tags{{QStringLiteral("app"), QStringLiteral("coach")}, {QStringLiteral("platform"), QStringLiteral("desktop")}};
  bool sendDefaultPii = false;
  double tracesSampleRate = 0.1;

  // The program's settings, the key taken from the build.
  static CrashReporterSettings fromBuild();
};

// Where reports go, read from the project key ("https://<public key>@<host>/<project id>").
struct CrashDsn {
  QString publicKey;
  QUrl storeUrl;
  static std::optional<CrashDsn> parse(const QString& dsn);
};

// Unhandled failures to the crash-report service, scrubbed of tokens, keys and e-mail
// addresses before they leave the process. Sending runs in the background and its failure
// is ignored; without a key nothing is built or sent.
class CrashReporter final : public QObject {
  Q_OBJECT

 public:
  explicit CrashReporter(CrashReporterSettings settings, QObject* parent = nullptr);
  ~CrashReporter() override;

  bool isEnabled() const { return m_dsn.has_value(); }
  const CrashReporterSettings& settings() const { return m_settings; }

  // Only the signed-in user's id is reported; an unchanged id changes nothing.
  void setUser(const std::optional<QString>& id);
  const std::optional<QString>& user() const { return m_user; }

  void addBreadcrumb(const QJsonObject& breadcrumb);
  void captureException(const std::exception& error, bool handled = false);

  // The event for a failure, scrubbed, as it would be sent.
  QJsonObject buildEvent(const QString& type, const QString& value, bool handled) const;

 Q_SIGNALS:
  void eventSent(const QJsonObject& event);

 private:
  void send(const QJsonObject& event);

  CrashReporterSettings m_settings;
  std::optional<CrashDsn> m_dsn;
  std::optional<QString> m_user;
  QList<QJsonObject> m_breadcrumbs;
  QNetworkAccessManager* m_network = nullptr;
};

}  // namespace novaro::shell
