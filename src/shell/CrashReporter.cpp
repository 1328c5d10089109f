/*
 * Turns exceptions into JSON error events and posts them to a store endpoint derived from a DSN
 * string parsed once at construction. Breadcrumbs are scrubbed on entry, kept in a list of at most
 * 100, and attached to each event along with the current user id. The whole event is scrubbed
 * again, posted without waiting for an answer, and emitted through eventSent.
 */
#include "shell/CrashReporter.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QRegularExpression>
#include <QUuid>

#include "lib/util/Errors.h"
#include "lib/util/Version.h"
#include "shell/crash_scrubbers.h"

namespace novaro::shell {

namespace {
// Once the list is full, each new breadcrumb pushes out the oldest one.
constexpr int kMaxBreadcrumbs = 100;
}

CrashReporterSettings CrashReporterSettings::fromBuild() {
  CrashReporterSettings settings;
  settings.dsn = QStringLiteral(NOVARO_CRASH_DSN).trimmed();
  settings.release = QStringLiteral("coach-desktop@") + util::applicationVersion();
  return settings;
}

// Accepts only https with a host, a user name of exactly 32 hex digits, and a path of "/" followed
// by digits. A path of "/42", for example, gives the store path "/api/42/store/".
std::optional<CrashDsn> CrashDsn::parse(const QString& dsn) {
  const QUrl url(dsn.trimmed(), QUrl::StrictMode);
  static const QRegularExpression key(QStringLiteral("^[0-9a-fA-F]{32}$"));
  static const QRegularExpression project(QStringLiteral("^/(\\d+)$"));
  const auto projectMatch = project.match(url.path());
  if (!url.isValid() || url.scheme() != u"https" || url.host().isEmpty() || !key.match(url.userName()).hasMatch() ||
      !projectMatch.hasMatch())
    return std::nullopt;
  // Only scheme, host, positive port and the derived path are carried over. Any password or query
  // in the DSN is dropped.
  QUrl store;
  store.setScheme(QStringLiteral("https"));
  store.setHost(url.host());
  if (url.port() > 0) store.setPort(url.port());
  store.setPath(QStringLiteral("/api/") + projectMatch.captured(1) + QStringLiteral("/store/"));
  return CrashDsn{url.userName(), store};
}

// m_dsn is computed from m_settings, so this relies on m_settings being declared before m_dsn.
CrashReporter::CrashReporter(CrashReporterSettings settings, QObject* parent)
    : QObject(parent), m_settings(std::move(settings)), m_dsn(CrashDsn::parse(m_settings.dsn)) {}

CrashReporter::~CrashReporter() = default;

void CrashReporter::setUser(const std::optional<QString>& id) {
  if (id == m_user) return;
  m_user = id;
}

void CrashReporter::addBreadcrumb(const QJsonObject& breadcrumb) {
  if (!isEnabled()) return;
  // The breadcrumb is scrubbed before it is stored, so the list never holds an unscrubbed one.
  m_breadcrumbs.append(scrubBreadcrumb(breadcrumb));
  while (m_breadcrumbs.size() > kMaxBreadcrumbs) m_breadcrumbs.removeFirst();
}

QJsonObject CrashReporter::buildEvent(const QString& type, const QString& value, bool handled) const {
  // Id128 gives the event id as 32 hex digits, without braces or dashes.
  QJsonObject event{
      {QStringLiteral("event_id"), QUuid::createUuid().toString(QUuid::Id128)},
      {QStringLiteral("platform"), QStringLiteral("native")},
      {QStringLiteral("level"), QStringLiteral("error")},
      {QStringLiteral("environment"), m_settings.environment},
      {QStringLiteral("release"), m_settings.release},
      {QStringLiteral("tags"), m_settings.tags},
      {QStringLiteral("exception"),
       QJsonObject{{QStringLiteral("values"),
                    QJsonArray{QJsonObject{{QStringLiteral("type"), type},
                                           {QStringLiteral("value"), value},
                                           {QStringLiteral("mechanism"),
                                            QJsonObject{{QStringLiteral("type"), QStringLiteral("generic")},
                                                        {QStringLiteral("handled"), handled}}}}}}}}};
  if (m_user) event.insert(QStringLiteral("user"), QJsonObject{{QStringLiteral("id"), *m_user}});
  QJsonArray crumbs;
  for (const QJsonObject& crumb : m_breadcrumbs) crumbs.append(crumb);
  // The breadcrumbs key is left out entirely when there are none.
  if (!crumbs.isEmpty()) event.insert(QStringLiteral("breadcrumbs"), crumbs);
  // The whole event, user id included, is scrubbed again before it is returned.
  return scrubEvent(event);
}

void CrashReporter::captureException(const std::exception& error, bool handled) {
  if (!isEnabled()) return;
  // The type comes from typeid, whose name is implementation-defined and may be mangled.
  send(buildEvent(QString::fromLatin1(typeid(error).name()), errorMessage(error), handled));
}

void CrashReporter::send(const QJsonObject& event) {
  // Created on the first send as a child of the reporter, so it is deleted with the reporter.
  if (!m_network) m_network = new QNetworkAccessManager(this);
  QNetworkRequest request(m_dsn->storeUrl);
  request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
  request.setRawHeader("X-Sentry-Auth", "Sentry sentry_version=7, sentry_client=novaro-coach/" +
                                            util::applicationVersion().toLatin1() +
                                            ", sentry_key=" + m_dsn->publicKey.toLatin1());
  // The transfer is abandoned after 15 seconds.
  request.setTransferTimeout(15000);
  QNetworkReply* reply = m_network->post(request, QJsonDocument(event).toJson(QJsonDocument::Compact));
  // Fire and forget: a report that cannot be delivered is dropped.
  connect(reply, &QNetworkReply::finished, reply, &QObject::deleteLater);
  // Emitted right after posting, before any answer arrives, so it says nothing about delivery.
  Q_EMIT eventSent(event);
}

}  // namespace novaro::shell
