#pragma once

#include <QPointer>
#include <QWidget>
#include <exception>
#include <functional>

class QVBoxLayout;

namespace novaro::i18n {
class Translator;
}

namespace novaro::shell {

// Builds its content and stands in for it when building fails or when a descendant reports
// a failure (ErrorBoundary::report): a card with the error and "Try Again", which forgets
// the error and builds the content afresh.
class ErrorBoundary final : public QWidget {
  Q_OBJECT

 public:
  using Builder = std::function<QWidget*(QWidget* parent)>;
  using Reporter = std::function<void(const std::exception& error)>;

  ErrorBoundary(i18n::Translator& translator, Builder build, QWidget* parent = nullptr);

  // Shown instead of the card when given (the boundary takes it over).
  void setFallback(QWidget* fallback);
  // Told about every caught failure (the crash reporter).
  void setReporter(Reporter reporter) { m_reporter = std::move(reporter); }

  void rebuild();
  void fail(const std::exception& error, const QWidget* origin = nullptr);
  bool hasError() const { return m_hasError; }
  QWidget* content() const { return m_content; }

  // Hands a failure to the nearest boundary above `from`; false when there is none.
  static bool report(QWidget* from, const std::exception& error);

 Q_SIGNALS:
  void errorCaught(const QString& message);

 private:
  void clear();
  QWidget* buildCard(const QString& message);

  i18n::Translator& m_translator;
  Builder m_build;
  Reporter m_reporter;
  QVBoxLayout* m_layout;
  QPointer<QWidget> m_content;
  QPointer<QWidget> m_fallback;
  bool m_hasError = false;
};

}  // namespace novaro::shell
