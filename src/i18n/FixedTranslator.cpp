/*
 * Resolves a key for one fixed language over a shared Catalogues cache. lookup tries that
 * language, then English, choosing a plural leaf when the values carry a numeric count. It then
 * falls back to the default text or the key itself, and runs the result through interpolate.
 * countOf decides which values count as numbers, and valueText decides how numbers print.
 */
#include "i18n/FixedTranslator.h"

#include <QLocale>
#include <QRegularExpression>
#include <cmath>

#include "i18n/Catalogues.h"
#include "i18n/PluralRule.h"

namespace novaro::i18n {

namespace {

const QString kEnglish = QStringLiteral("en");
const QString kCount = QStringLiteral("count");

std::optional<double> countOf(const QVariantMap& values) {
  const auto it = values.constFind(kCount);
  if (it == values.constEnd()) return std::nullopt;
  const int type = it->typeId();
  // Bools and strings convert to double in QVariant but are rejected here. So "count" = "3" or
  // true selects no plural leaf.
  if (type == QMetaType::Bool || type == QMetaType::QString || !it->canConvert<double>()) {
    return std::nullopt;
  }
  bool ok = false;
  const double count = it->toDouble(&ok);
  return ok ? std::optional<double>(count) : std::nullopt;
}

// Numbers read as a program would write them: 3 not 3.0, 1000000 not 1e+06.
QString valueText(const QVariant& value) {
  const int type = value.typeId();
  if (type == QMetaType::Double || type == QMetaType::Float) {
    const double number = value.toDouble();
    // Whole values print without a decimal point: 3.0 gives "3", while 2.5 goes to the shortest
    // 'g' form. The 1e15 bound keeps the cast inside qint64.
    if (std::isfinite(number) && std::trunc(number) == number && std::abs(number) < 1e15) {
      return QString::number(static_cast<qint64>(number));
    }
    return QString::number(number, 'g', QLocale::FloatingPointShortest);
  }
  return value.toString();
}

}  // namespace

QString interpolate(const QString& text, const QVariantMap& values) {
  // Text without "{{" is returned unchanged, skipping the regex.
  if (!text.contains(u"{{")) return text;
  // A name has no braces or whitespace, but spaces around it are allowed. So "{{ count }}"
  // matches, while "{{a b}}" is left as it is.
  static const QRegularExpression placeholder(QStringLiteral(R"(\{\{\s*([^{}\s]+)\s*\}\})"));
  QString out;
  out.reserve(text.size());
  qsizetype last = 0;
  auto matches = placeholder.globalMatch(text);
  while (matches.hasNext()) {
    const QRegularExpressionMatch match = matches.next();
    out += QStringView(text).mid(last, match.capturedStart() - last);
    out += valueText(values.value(match.captured(1)));
    last = match.capturedEnd();
  }
  out += QStringView(text).mid(last);
  return out;
}

FixedTranslator::FixedTranslator(std::shared_ptr<Catalogues> catalogues, QString language)
    : m_catalogues(std::move(catalogues)), m_language(std::move(language)) {}

QString FixedTranslator::t(const QString& key, const QVariantMap& values) const {
  return lookup(key, values, nullptr);
}

QString FixedTranslator::t(const QString& key, const QVariantMap& values,
                           const QString& defaultText) const {
  return lookup(key, values, &defaultText);
}

bool FixedTranslator::exists(const QString& key) const {
  // Both plural leaves are checked whether or not a count will be given.
  for (const QString& language : {m_language, kEnglish}) {
    const Catalogue& catalogue = m_catalogues->catalogue(language);
    if (catalogue.contains(key) || catalogue.contains(key + u"_one") ||
        catalogue.contains(key + u"_other")) {
      return true;
    }
  }
  return false;
}

QString FixedTranslator::lookup(const QString& key, const QVariantMap& values,
                                const QString* defaultText) const {
  const std::optional<double> count = countOf(values);
  const QString* found = nullptr;
  for (const QString& language : {m_language, kEnglish}) {
    const Catalogue& catalogue = m_catalogues->catalogue(language);
    if (count) {
      // With count 1 in English, the rule says "one", so "key_one" is tried. A missing leaf falls
      // back to the plain key in the same language before English is tried.
      const bool one = m_catalogues->pluralRule(language).category(*count) == u"one";
      found = catalogue.find(key + (one ? u"_one" : u"_other"));
    }
    if (!found) found = catalogue.find(key);
    // When m_language is "en", the first pass breaks, so English is searched only once.
    if (found || language == kEnglish) break;
  }
  if (found) return interpolate(*found, values);
  if (defaultText) return interpolate(*defaultText, values);
  return key;
}

}  // namespace novaro::i18n
