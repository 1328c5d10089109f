/*
 * Hosts one widget made by a builder and replaces it with an error card, or with a fallback handed
 * in, when the builder throws or a descendant passes a failure up through report(). A failure is
 * logged with the widget path, passed to the reporter, turned into a translated message, and the
 * content is removed before the replacement shows and errorCaught fires. The card's retry button
 * rebuilds on a later event-loop turn, which drops the error state and calls the builder again.
 * Content and fallback are held by QPointer, so a widget deleted elsewhere reads as null here.
 */
#include "shell/ErrorBoundary.h"

#include <QLabel>
#include <QStyle>
#include <QTimer>
#include <QVBoxLayout>

#include "i18n/Translator.h"
#include "kit/Button.h"
#include "kit/Card.h"
#include "lib/util/Errors.h"
#include "lib/util/Logging.h"
#include "lib/util/UserMessage.h"

namespace novaro::shell {

namespace {

// Where in the widget tree the failure happened, innermost first.
QString widgetStack(const QWidget* origin, const QWidget* boundary) {
  // Walks upward from the origin and stops before the boundary itself, naming each widget as class
  // plus "#objectName" when it has one: a QLabel named "total" in a QFrame directly under the
  // boundary gives "QLabel#total < QFrame". A null origin gives an empty string.
  QStringList names;
  for (const QWidget* w = origin; w && w != boundary; w = w->parentWidget()) {
    const QString name = w->objectName();
    names.append(QString::fromLatin1(w->metaObject()->className()) +
                 (name.isEmpty() ? QString() : u'#' + name));
  }
  return names.join(QStringLiteral(" < "));
}

}  // namespace

ErrorBoundary::ErrorBoundary(i18n::Translator& translator, Builder build, QWidget* parent)
    : QWidget(parent), m_translator(translator), m_build(std::move(build)), m_layout(new QVBoxLayout(this)) {
  setObjectName(QStringLiteral("errorBoundary"));
  m_layout->setContentsMargins(0, 0, 0, 0);
  // Building starts in the constructor, before setReporter can have been called, so a failure here
  // is logged and shown but reaches no reporter.
  rebuild();
}

void ErrorBoundary::setFallback(QWidget* fallback) {
  if (m_fallback) m_fallback->deleteLater();
  m_fallback = fallback;
  if (fallback) {
    // The fallback is kept as a hidden child until a failure puts it into the layout.
    fallback->setParent(this);
    fallback->hide();
  }
}

void ErrorBoundary::clear() {
  if (m_content) {
    m_layout->removeWidget(m_content);
    // Hiding at once takes the content off screen now, while the deletion itself waits for the
    // event loop.
    m_content->hide();
    m_content->deleteLater();
  }
  // Also nulls a pointer whose widget was already destroyed elsewhere.
  m_content = nullptr;
}

void ErrorBoundary::rebuild() {
  clear();
  m_hasError = false;
  if (m_fallback) m_fallback->hide();
  // Without a builder the boundary stays empty and is not in the error state; a builder returning
  // null gives the same result.
  if (!m_build) return;
  try {
    QWidget* built = m_build(this);
    if (built) {
      m_content = built;
      m_layout->addWidget(built);
      built->show();
    }
  } catch (const std::exception& error) {
    fail(error);
  }
}

void ErrorBoundary::fail(const std::exception& error, const QWidget* origin) {
  qCWarning(log::errorBoundary).noquote() << errorMessage(error) << "in" << widgetStack(origin, this);
  if (m_reporter) m_reporter(error);
  const QString message = toUserMessage(error, [this](const QString& key) { return m_translator.t(key); });
  // The failing content may be on the stack right now; it goes away on the next turn.
  clear();
  m_hasError = true;
  if (m_fallback) {
    m_layout->addWidget(m_fallback);
    m_fallback->show();
  } else {
    // The card takes the content slot, so the next clear() or rebuild() removes and deletes it
    // like ordinary content.
    m_content = buildCard(message);
    m_layout->addWidget(m_content);
    m_content->show();
  }
  Q_EMIT errorCaught(message);
}

QWidget* ErrorBoundary::buildCard(const QString& message) {
  auto* page = new QWidget(this);
  page->setObjectName(QStringLiteral("errorBoundaryPage"));
  auto* outer = new QVBoxLayout(page);
  outer->addStretch(1);
  auto* card = new kit::Card(page);
  card->setObjectName(QStringLiteral("errorCard"));
  card->setMaximumWidth(480);
  auto* icon = new QLabel(card);
  icon->setObjectName(QStringLiteral("errorIconLabel"));
  icon->setPixmap(style()->standardIcon(QStyle::SP_MessageBoxCritical).pixmap(40, 40));
  icon->setAlignment(Qt::AlignCenter);
  auto* title = new QLabel(m_translator.t(QStringLiteral("errors.somethingWentWrong")), card);
  title->setObjectName(QStringLiteral("errorTitleLabel"));
  title->setAlignment(Qt::AlignCenter);
  QFont titleFont = title->font();
  titleFont.setBold(true);
  titleFont.setPixelSize(18);
  title->setFont(titleFont);
  auto* text = new QLabel(message, card);
  text->setObjectName(QStringLiteral("errorMessageLabel"));
  text->setAlignment(Qt::AlignCenter);
  text->setWordWrap(true);
  auto* retry = new kit::Button(m_translator.t(QStringLiteral("common.tryAgain")), kit::Button::Variant::Primary,
                                kit::Button::Size::Sm, card);
  retry->setObjectName(QStringLiteral("tryAgainButton"));
  // The rebuild waits for the next event-loop turn so it starts after the click handler returns,
  // not inside a signal from a button that the rebuild itself removes.
  connect(retry, &QPushButton::clicked, this, [this] { QTimer::singleShot(0, this, &ErrorBoundary::rebuild); });
  card->addContent(icon);
  card->addContent(title);
  card->addContent(text);
  auto* row = new QWidget(card);
  auto* rowLayout = new QHBoxLayout(row);
  rowLayout->setContentsMargins(0, 0, 0, 0);
  rowLayout->addStretch(1);
  rowLayout->addWidget(retry);
  rowLayout->addStretch(1);
  card->addContent(row);
  auto* centre = new QHBoxLayout();
  centre->addStretch(1);
  // Stretches of 1, 2 and 1 give the card about half the width, capped at 480 pixels by its
  // maximum width.
  centre->addWidget(card, 2);
  centre->addStretch(1);
  outer->addLayout(centre);
  outer->addStretch(1);
  return page;
}

bool ErrorBoundary::report(QWidget* from, const std::exception& error) {
  // The search starts at the parent, so a boundary passing itself as `from` reaches the next
  // boundary out; the nearest ErrorBoundary ancestor takes the failure, and a null `from` returns
  // false.
  for (QWidget* w = from ? from->parentWidget() : nullptr; w; w = w->parentWidget()) {
    if (auto* boundary = qobject_cast<ErrorBoundary*>(w)) {
      boundary->fail(error, from);
      return true;
    }
  }
  return false;
}

}  // namespace novaro::shell
