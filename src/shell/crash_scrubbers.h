#pragma once

#include <QJsonObject>
#include <QJsonValue>
#include <QString>
#include <QVariant>

namespace novaro::shell {

inline constexpr int kDeepRedactionDepth = 6;
inline const QString kRedacted = QStringLiteral("[redacted]");

// Replaces signed web tokens, backend API keys, authorization header values and e-mail
// addresses (in that order, every occurrence) with "[redacted]".
QString redactText(const QString& text);

// Texts redacted; other scalars kept; containers rebuilt with their members redacted. A
// container at depth 6 or deeper becomes "[redacted]", and so does an object met again in
// the same pass (QObject graphs can refer back to themselves).
QJsonValue deepRedact(const QJsonValue& value, int depth = 0);
QVariant deepRedact(const QVariant& value);

// A crash-report event scrubbed before it leaves the process: message redacted, user cut to
// its id, request cut to its address (without query or fragment) and method, exception
// values redacted, extra data and contexts deep-redacted, breadcrumbs scrubbed.
QJsonObject scrubEvent(const QJsonObject& event);

// One breadcrumb: message redacted, data deep-redacted; for HTTP breadcrumbs the body keys
// are dropped and the url cut at "?" or "#".
QJsonObject scrubBreadcrumb(const QJsonObject& breadcrumb);

// An address redacted and cut at the first "?" or "#".
QString scrubUrl(const QString& url);

}  // namespace novaro::shell
