#pragma once

#include <QString>
#include <QStringList>
#include <optional>

// Interface language codes and how the start-up language is chosen.
namespace novaro::i18n {

// "en", "es", "it": the languages with a catalogue, in the order they are offered.
const QStringList& supportedLanguages();
bool isSupportedLanguage(const QString& code);

// The language code of a platform tag: its first part up to "-" or "_", lower-cased
// ("es-AR" → "es", "pt_BR" → "pt"); "en" when that is empty or the C/POSIX locale.
QString languageFromTag(const QString& tag);

// The platform's preferred interface language tag (e.g. "es-ES").
QString platformLanguageTag();

// The language to start with: the stored one when there is one, else the platform's.
QString startupLanguage(const std::optional<QString>& stored, const QString& platformTag);

}  // namespace novaro::i18n
