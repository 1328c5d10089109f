/*
 * Lists the bundled language codes and chooses the start-up language. A non-blank stored code
 * wins, trimmed but otherwise as stored. Otherwise the platform's first preferred UI language is
 * cut down to its first part.
 */
#include "i18n/languages.h"

#include <QLocale>

namespace novaro::i18n {

const QStringList& supportedLanguages() {
  static const QStringList codes{QStringLiteral("en"), QStringLiteral("es"), QStringLiteral("it")};
  return codes;
}

bool isSupportedLanguage(const QString& code) { return supportedLanguages().contains(code); }

QString languageFromTag(const QString& tag) {
  qsizetype end = 0;
  // Also cuts at "." and "@", so "de_DE.UTF-8" gives "de", and "C.UTF-8" gives "c", which then
  // becomes "en".
  while (end < tag.size() && tag[end] != u'-' && tag[end] != u'_' && tag[end] != u'.' &&
         tag[end] != u'@') {
    ++end;
  }
  const QString code = tag.left(end).trimmed().toLower();
  if (code.isEmpty() || code == u"c" || code == u"posix") return QStringLiteral("en");
  return code;
}

QString platformLanguageTag() {
  const QLocale system = QLocale::system();
  const QStringList preferred = system.uiLanguages();
  return preferred.isEmpty() ? system.name() : preferred.first();
}

QString startupLanguage(const std::optional<QString>& stored, const QString& platformTag) {
  // The stored code is not checked against supportedLanguages, so a stored "pt" is returned as it
  // is.
  if (stored && !stored->trimmed().isEmpty()) return stored->trimmed();
  return languageFromTag(platformTag);
}

}  // namespace novaro::i18n
