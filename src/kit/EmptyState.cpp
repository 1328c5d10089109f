/*
 * Builds a centred placeholder panel as a vertical stack: icon, title, description, then a row of
 * two small buttons. The constructor creates every part up front and hides all of them except the
 * title. Each setter fills one part and shows it only when its value is non-empty (or, for the
 * icon, non-null), so callers can set just the parts they need, in any order. Button clicks are
 * forwarded as the widget's own two signals.
 */
#include "kit/EmptyState.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include "kit/Button.h"
#include "kit/Theme.h"

namespace novaro::kit {

EmptyState::EmptyState(const QString& title, QWidget* parent) : QFrame(parent) {
  // The role property gives the theme's style sheet a way to select this frame.
  setProperty("kitRole", QStringLiteral("emptyState"));
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(rem(1.5), rem(2.5), rem(1.5), rem(2.5));
  layout->setSpacing(rem(0.5));
  layout->setAlignment(Qt::AlignCenter);

  m_icon = new QLabel(this);
  m_icon->setObjectName(QStringLiteral("emptyStateIconLabel"));
  m_icon->setAlignment(Qt::AlignCenter);
  m_icon->hide();
  m_title = new QLabel(title, this);
  m_title->setObjectName(QStringLiteral("emptyStateTitleLabel"));
  m_title->setProperty("kitText", QStringLiteral("title"));
  m_title->setAlignment(Qt::AlignCenter);
  // Plain text, so a title containing markup characters is shown literally instead of being parsed
  // as rich text.
  m_title->setTextFormat(Qt::PlainText);
  m_description = new QLabel(this);
  m_description->setObjectName(QStringLiteral("emptyStateDescriptionLabel"));
  m_description->setProperty("kitText", QStringLiteral("secondary"));
  m_description->setAlignment(Qt::AlignCenter);
  m_description->setWordWrap(true);
  m_description->setTextFormat(Qt::PlainText);
  m_description->hide();

  m_action = new Button(QString(), Button::Variant::Primary, Button::Size::Sm, this);
  m_action->setObjectName(QStringLiteral("emptyStateActionButton"));
  m_action->hide();
  m_secondary = new Button(QString(), Button::Variant::Outline, Button::Size::Sm, this);
  m_secondary->setObjectName(QStringLiteral("emptyStateSecondaryButton"));
  m_secondary->hide();
  // Clicks are re-emitted as this widget's signals, so callers connect to EmptyState instead of
  // reaching into its buttons.
  connect(m_action, &QPushButton::clicked, this, &EmptyState::actionTriggered);
  connect(m_secondary, &QPushButton::clicked, this, &EmptyState::secondaryActionTriggered);

  auto* actions = new QHBoxLayout;
  actions->setSpacing(rem(0.5));
  // Stretches on both sides keep the buttons centred, and a hidden button takes no room, so a lone
  // visible button stays centred too.
  actions->addStretch(1);
  actions->addWidget(m_action);
  actions->addWidget(m_secondary);
  actions->addStretch(1);

  layout->addWidget(m_icon);
  layout->addWidget(m_title);
  layout->addWidget(m_description);
  layout->addSpacing(rem(0.5));
  layout->addLayout(actions);
}

void EmptyState::setIcon(const QIcon& icon) {
  const int size = rem(3.0);
  m_icon->setPixmap(icon.pixmap(QSize(size, size)));
  // A null icon hides the label, so no empty space is left above the title.
  m_icon->setVisible(!icon.isNull());
}

void EmptyState::setTitle(const QString& title) { m_title->setText(title); }

QString EmptyState::title() const { return m_title->text(); }

void EmptyState::setDescription(const QString& description) {
  m_description->setText(description);
  m_description->setVisible(!description.isEmpty());
}

void EmptyState::setAction(const QString& label) {
  m_action->setText(label);
  m_action->setVisible(!label.isEmpty());
}

void EmptyState::setSecondaryAction(const QString& label) {
  m_secondary->setText(label);
  m_secondary->setVisible(!label.isEmpty());
}

}  // namespace novaro::kit
