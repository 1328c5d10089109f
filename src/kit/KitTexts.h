#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <functional>
#include <memory>

class QWidget;

namespace novaro::i18n {
class Translator;
}

namespace novaro::kit {

// The kit widgets' own default texts (dialog buttons, close buttons) come from the
// catalogue of the translator that their window provides, and follow its language.
// A widget in a window that provides none reads the English catalogue.
class KitTexts final : public QObject {
  Q_OBJECT

 public:
  // Provides `translator` to the kit widgets inside `root`; it must outlive `root`.
  static void provide(QWidget& root, i18n::Translator& translator);

  // The texts for the widgets inside `widget`'s window.
  explicit KitTexts(const QWidget* widget, QObject* parent);
  ~KitTexts() override;

  QString t(const QString& key) const;
  // Calls `apply` with the text of `key` now and again after every language change.
  void bind(const QString& key, std::function<void(const QString&)> apply);

 private:
  QPointer<i18n::Translator> m_translator;
  std::unique_ptr<i18n::Translator> m_english;
};

}  // namespace novaro::kit
