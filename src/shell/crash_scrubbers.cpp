/*
 * Strips credentials and personal data out of crash reports before they are sent. redactText
 * rewrites free text, and deepRedact applies it to every string inside JSON values or QVariant
 * trees, QObject properties included. scrubEvent cuts some event fields down to a few keys,
 * deep-redacts others and passes each breadcrumb object to scrubBreadcrumb, which also trims HTTP
 * breadcrumbs. Each function returns a new value and leaves its input as it was.
 */
#include "shell/crash_scrubbers.h"

#include <QJsonArray>
#include <QMetaProperty>
#include <QRegularExpression>
#include <QSet>

namespace novaro::shell {

namespace {

// Each hit is replaced whole, prefix included, so "Bearer abcdef" becomes "[redacted]" with no
// "Bearer" left. The list is built on the first call and reused after that.
const QList<QRegularExpression>& patterns() {
  static const QList<QRegularExpression> list{
      QRegularExpression(QStringLiteral(R"(\beyJ[\w-]{5,}\.[\w-]{5,}\.[\w-]{5,})")),
      QRegularExpression(QStringLiteral(R"(\bsb_(?:publishable|secret)_[\w-]{8,})")),
      QRegularExpression(QStringLiteral(R"(\b(?:Bearer|Basic)\s+[\w.~+/=-]{6,})"),
                         QRegularExpression::CaseInsensitiveOption),
      QRegularExpression(QStringLiteral(R"([\w.+-]+@[\w-]+(?:\.[\w-]+)+)")),
  };
  return list;
}

// Secrets known by the name in front of them; the name stays so a report still reads.
const QList<QRegularExpression>& namedSecrets() {
  // Group 1 captures the name and its separator, and redactText puts it back:
  // "refresh_token=abc123&x=1" becomes "refresh_token=[redacted]&x=1", because the value stops at
  // "&". The look-behind keeps "zipcode=" from matching "code=".
  static const QList<QRegularExpression> list{
      QRegularExpression(QStringLiteral(R"((refresh[_-]?token["']?\s*[:=]\s*["']?)[^\s"'&,;#}]+)"),
                         QRegularExpression::CaseInsensitiveOption),
      QRegularExpression(QStringLiteral(R"(((?<![A-Za-z0-9])code=)[^\s"'&,;#]+)")),
  };
  return list;
}

// Strings are redacted at any depth because they are tested before the limit, and other scalars
// pass through. Starting from depth 0, a container nested six levels inside the outermost one
// (depth 6) becomes "[redacted]".
QJsonValue deepRedactJson(const QJsonValue& value, int depth) {
  if (value.isString()) return redactText(value.toString());
  if (!value.isObject() && !value.isArray()) return value;
  if (depth >= kDeepRedactionDepth) return kRedacted;
  if (value.isArray()) {
    QJsonArray out;
    for (const QJsonValue& item : value.toArray()) out.append(deepRedactJson(item, depth + 1));
    return out;
  }
  QJsonObject out;
  const QJsonObject object = value.toObject();
  for (auto it = object.begin(); it != object.end(); ++it) out.insert(it.key(), deepRedactJson(it.value(), depth + 1));
  return out;
}

// visited is never emptied during a pass, so a cycle and also a second reference to an object
// already reported both end in "[redacted]". A string list comes back as a QVariantList. Unlisted
// types are returned unchanged.
QVariant deepRedactVariant(const QVariant& value, int depth, QSet<const QObject*>& visited) {
  switch (value.typeId()) {
    case QMetaType::QString:
      return redactText(value.toString());
    case QMetaType::QStringList:
    case QMetaType::QVariantList: {
      if (depth >= kDeepRedactionDepth) return kRedacted;
      QVariantList out;
      for (const QVariant& item : value.toList()) out.append(deepRedactVariant(item, depth + 1, visited));
      return out;
    }
    case QMetaType::QVariantMap: {
      if (depth >= kDeepRedactionDepth) return kRedacted;
      QVariantMap out;
      const QVariantMap map = value.toMap();
      for (auto it = map.begin(); it != map.end(); ++it) out.insert(it.key(), deepRedactVariant(it.value(), depth + 1, visited));
      return out;
    }
    case QMetaType::QVariantHash: {
      if (depth >= kDeepRedactionDepth) return kRedacted;
      QVariantHash out;
      const QVariantHash hash = value.toHash();
      for (auto it = hash.begin(); it != hash.end(); ++it) out.insert(it.key(), deepRedactVariant(it.value(), depth + 1, visited));
      return out;
    }
    case QMetaType::QJsonValue:
    case QMetaType::QJsonObject:
    case QMetaType::QJsonArray:
      // The depth is not increased here, so a JSON container held in a variant counts as the
      // container at this level.
      return deepRedactJson(QJsonValue::fromVariant(value), depth);
    case QMetaType::QObjectStar: {
      const QObject* object = value.value<QObject*>();
      if (!object) return value;
      if (depth >= kDeepRedactionDepth || visited.contains(object)) return kRedacted;
      visited.insert(object);
      // An object is reported by its properties, each redacted in turn.
      QVariantMap out;
      const QMetaObject* meta = object->metaObject();
      for (int i = 0; i < meta->propertyCount(); ++i) {
        const QMetaProperty property = meta->property(i);
        // objectName is left out. Every other declared property, then every dynamic property, is
        // read and redacted under its own name.
        if (qstrcmp(property.name(), "objectName") == 0) continue;
        out.insert(QString::fromLatin1(property.name()),
                   deepRedactVariant(property.read(object), depth + 1, visited));
      }
      for (const QByteArray& name : object->dynamicPropertyNames())
        out.insert(QString::fromUtf8(name), deepRedactVariant(object->property(name.constData()), depth + 1, visited));
      return out;
    }
    default:
      return value;
  }
}

QString cutAtQuery(QString url) {
  // "/clients/42?tab=notes#top" becomes "/clients/42". An address with neither "?" nor "#" comes
  // back whole.
  const qsizetype cut = url.indexOf(QRegularExpression(QStringLiteral("[?#]")));
  if (cut >= 0) url.truncate(cut);
  return url;
}

}  // namespace

QString redactText(const QString& text) {
  QString out = text;
  // The "\\1" in the replacement restores the captured name, so only the value is replaced.
  for (const QRegularExpression& pattern : patterns()) out.replace(pattern, kRedacted);
  for (const QRegularExpression& pattern : namedSecrets()) out.replace(pattern, QStringLiteral("\\1") + kRedacted);
  return out;
}

QJsonValue deepRedact(const QJsonValue& value, int depth) { return deepRedactJson(value, depth); }

QVariant deepRedact(const QVariant& value) {
  QSet<const QObject*> visited;
  return deepRedactVariant(value, 0, visited);
}

// Redaction sees the whole address before the cut, so a token in the path is redacted too.
QString scrubUrl(const QString& url) { return cutAtQuery(redactText(url)); }

QJsonObject scrubBreadcrumb(const QJsonObject& breadcrumb) {
  QJsonObject out = breadcrumb;
  if (out.value(QStringLiteral("message")).isString())
    out.insert(QStringLiteral("message"), redactText(out.value(QStringLiteral("message")).toString()));
  if (!out.contains(QStringLiteral("data"))) return out;
  QJsonValue data = deepRedact(out.value(QStringLiteral("data")));
  const QString category = out.value(QStringLiteral("category")).toString();
  // Only breadcrumbs with category fetch, xhr or http, or type http, lose their body keys and have
  // their url cut. deepRedact has already redacted that url.
  const bool http = category == u"fetch" || category == u"xhr" || category == u"http" ||
                    out.value(QStringLiteral("type")).toString() == u"http";
  if (http && data.isObject()) {
    QJsonObject object = data.toObject();
    for (const char* key : {"body", "request_body", "response_body", "requestBody", "responseBody"})
      object.remove(QString::fromLatin1(key));
    if (object.value(QStringLiteral("url")).isString())
      object.insert(QStringLiteral("url"), cutAtQuery(object.value(QStringLiteral("url")).toString()));
    data = object;
  }
  out.insert(QStringLiteral("data"), data);
  return out;
}

QJsonObject scrubEvent(const QJsonObject& event) {
  QJsonObject out = event;
  if (out.value(QStringLiteral("message")).isString())
    out.insert(QStringLiteral("message"), redactText(out.value(QStringLiteral("message")).toString()));

  // The user is rebuilt with at most its id. A missing or null id, or a user that is not an
  // object, leaves {}.
  if (out.contains(QStringLiteral("user"))) {
    const QJsonValue id = out.value(QStringLiteral("user")).toObject().value(QStringLiteral("id"));
    QJsonObject user;
    if (!id.isUndefined() && !id.isNull()) user.insert(QStringLiteral("id"), id);
    out.insert(QStringLiteral("user"), user);
  }

  if (out.value(QStringLiteral("request")).isObject()) {
    const QJsonObject request = out.value(QStringLiteral("request")).toObject();
    // Apart from the scrubbed url and the method, every request field is dropped.
    QJsonObject reduced;
    if (request.value(QStringLiteral("url")).isString())
      reduced.insert(QStringLiteral("url"), scrubUrl(request.value(QStringLiteral("url")).toString()));
    if (request.contains(QStringLiteral("method")))
      reduced.insert(QStringLiteral("method"), request.value(QStringLiteral("method")));
    out.insert(QStringLiteral("request"), reduced);
  }

  if (out.value(QStringLiteral("exception")).isObject()) {
    QJsonObject exception = out.value(QStringLiteral("exception")).toObject();
    QJsonArray values;
    // Each entry is rebuilt from its object form, so a non-object entry becomes {}. If there is no
    // values array, an empty one is written.
    for (const QJsonValue& item : exception.value(QStringLiteral("values")).toArray()) {
      QJsonObject entry = item.toObject();
      if (entry.value(QStringLiteral("value")).isString())
        entry.insert(QStringLiteral("value"), redactText(entry.value(QStringLiteral("value")).toString()));
      values.append(entry);
    }
    exception.insert(QStringLiteral("values"), values);
    out.insert(QStringLiteral("exception"), exception);
  }

  for (const char* key : {"extra", "contexts"}) {
    const QString name = QString::fromLatin1(key);
    if (out.contains(name)) out.insert(name, deepRedact(out.value(name)));
  }

  // Breadcrumbs arrive as a list or wrapped as {"values": [...]}.
  const QJsonValue crumbs = out.value(QStringLiteral("breadcrumbs"));
  // Non-object items are copied unchanged.
  auto scrubList = [](const QJsonArray& list) {
    QJsonArray scrubbed;
    for (const QJsonValue& item : list) scrubbed.append(item.isObject() ? QJsonValue(scrubBreadcrumb(item.toObject())) : item);
    return scrubbed;
  };
  if (crumbs.isArray()) {
    out.insert(QStringLiteral("breadcrumbs"), scrubList(crumbs.toArray()));
  } else if (crumbs.isObject()) {
    QJsonObject wrapped = crumbs.toObject();
    wrapped.insert(QStringLiteral("values"), scrubList(wrapped.value(QStringLiteral("values")).toArray()));
    out.insert(QStringLiteral("breadcrumbs"), wrapped);
  }
  return out;
}

}  // namespace novaro::shell
