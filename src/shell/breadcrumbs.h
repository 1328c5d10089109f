#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QString>
#include <QUrl>

// The trail a crash report carries: what the user and the program did just before. Each
// breadcrumb names a kind of step and never a body, a token, an e-mail or a query string.
namespace novaro::shell {

// A route change, by route pattern ("/clients/:clientId"), not by concrete path.
QJsonObject navigationBreadcrumb(const QString& from, const QString& to);
QJsonObject connectivityBreadcrumb(bool online);
// "syncing", "idle" or "failed".
QJsonObject syncBreadcrumb(const QString& state);
// Method, path pattern and status (0: no answer) of a failed request.
QJsonObject failedRequestBreadcrumb(const QByteArray& method, const QUrl& url, int status);

// The address's path with identifiers (UUIDs, numbers, long tokens) replaced by ":id";
// no host, query or fragment.
QString requestPathPattern(const QUrl& url);

}  // namespace novaro::shell
