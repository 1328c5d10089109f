/*
 * Builds a Catalogue by parsing JSON and flattening nested objects into dot-joined keys. The
 * source is either given bytes or a built-in resource for en, es or it. A parse failure, a
 * non-object document or a missing resource yields an empty catalogue and a warning.
 */
#include "i18n/Catalogue.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>

#include "lib/util/Logging.h"

namespace novaro::i18n {

namespace {

void flatten(const QJsonObject& group, const QString& prefix, QHash<QString, QString>& out) {
  for (auto it = group.begin(); it != group.end(); ++it) {
    // For example, {"a":{"b":"x","n":3}} gives only "a.b" = "x". Numbers, booleans, arrays and
    // null are dropped.
    const QString key = prefix.isEmpty() ? it.key() : prefix + u'.' + it.key();
    if (it->isObject()) {
      flatten(it->toObject(), key, out);
    } else if (it->isString()) {
      out.insert(key, it->toString());
    }
  }
}

}  // namespace

Catalogue Catalogue::fromJson(const QByteArray& json, const QString& origin) {
  QJsonParseError error{};
  const QJsonDocument document = QJsonDocument::fromJson(json, &error);
  Catalogue catalogue;
  if (error.error != QJsonParseError::NoError || !document.isObject()) {
    qCWarning(log::i18n).noquote() << "unreadable catalogue" << origin
                                   << (error.error != QJsonParseError::NoError ? error.errorString()
                                                                               : QStringLiteral("not an object"));
    return catalogue;
  }
  flatten(document.object(), {}, catalogue.m_texts);
  return catalogue;
}

Catalogue Catalogue::builtIn(const QString& language) {
  // Only the three bundled codes reach the resource lookup. Any other code returns empty without a
  // warning.
  if (language != u"en" && language != u"es" && language != u"it") return {};
  const QString path = QStringLiteral(":/i18n/") + language + QStringLiteral(".json");
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) {
    qCWarning(log::i18n).noquote() << "missing catalogue" << path;
    return {};
  }
  return fromJson(file.readAll(), path);
}

const QString* Catalogue::find(const QString& key) const {
  const auto it = m_texts.constFind(key);
  return it == m_texts.constEnd() ? nullptr : &it.value();
}

QStringList Catalogue::keys() const {
  QStringList list = m_texts.keys();
  list.sort();
  return list;
}

}  // namespace novaro::i18n
