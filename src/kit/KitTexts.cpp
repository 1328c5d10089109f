/*
 * Lets kit widgets find a translator without being handed one: provide attaches a named Provider
 * child to a root widget, and each KitTexts searches its widget's ancestors for the nearest such
 * child. When one is found, texts come from that translator and bind() applies them again on every
 * languageChanged. Without one, a private English translator answers and bound texts are applied
 * only once.
 */
#include "kit/KitTexts.h"

#include <QWidget>

#include "i18n/Translator.h"

namespace novaro::kit {

namespace {

const char* const kProviderName = "kitTextsProvider";

// Marks a window as providing a translator; found by walking up from a widget.
class Provider final : public QObject {
 public:
  Provider(i18n::Translator& translator, QObject* parent) : QObject(parent), translator(&translator) {
    setObjectName(QString::fromLatin1(kProviderName));
  }
  QPointer<i18n::Translator> translator;
};

i18n::Translator* providedFor(const QWidget* widget) {
  // Starts at the widget itself and moves up, checking each ancestor's direct children, so the
  // nearest provider wins.
  for (const QObject* object = widget; object; object = object->parent()) {
    for (QObject* child : object->children()) {
      if (child->objectName() != QLatin1String(kProviderName)) continue;
      // The object-name test cheaply skips most children; dynamic_cast then confirms the type.
      if (auto* provider = dynamic_cast<Provider*>(child)) return provider->translator;
    }
  }
  return nullptr;
}

}  // namespace

void KitTexts::provide(QWidget& root, i18n::Translator& translator) {
  for (QObject* child : root.children()) {
    // Removes any earlier provider on this root, so the new one is the only one found there.
    if (child->objectName() == QLatin1String(kProviderName)) delete child;
  }
  new Provider(translator, &root);
}

KitTexts::KitTexts(const QWidget* widget, QObject* parent)
    : QObject(parent), m_translator(providedFor(widget)) {
  // The English catalogue is built only when no provider was found.
  if (!m_translator) m_english = std::make_unique<i18n::Translator>(QStringLiteral("en"));
}

KitTexts::~KitTexts() = default;

QString KitTexts::t(const QString& key) const {
  if (m_translator) return m_translator->t(key);
  return m_english->t(key);
}

void KitTexts::bind(const QString& key, std::function<void(const QString&)> apply) {
  apply(t(key));
  if (!m_translator) return;
  // The connection's context is this object, so it ends when the KitTexts goes away; the lambda
  // holds its own copies of `key` and `apply`.
  connect(m_translator.data(), &i18n::Translator::languageChanged, this,
          [this, key, apply = std::move(apply)] { apply(t(key)); });
}

}  // namespace novaro::kit
