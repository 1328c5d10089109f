/*
 * Provides a card base for settings sections, with a header row of icon, title and stretch above a
 * plain body column. Subclasses fill it through body() and addHeaderWidget. The icon is a pixmap
 * drawn in a theme colour, so paintIcon redraws it on palette changes and whenever setDanger
 * switches the colour.
 */
#include "accounts/SettingsPanel.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include "kit/Icons.h"
#include "kit/Theme.h"

namespace novaro::accounts {

namespace {
// Used for both the icon label's fixed size and the pixmap's size, so the two always match.
constexpr int kIconSize = 20;
}

SettingsPanel::SettingsPanel(const QString& iconName, const QString& objectName, QWidget* parent)
    : kit::Card(parent), m_iconName(iconName) {
  setObjectName(objectName);
  auto* header = new QWidget(this);
  m_header = new QHBoxLayout(header);
  m_header->setContentsMargins(0, 0, 0, 0);
  m_header->setSpacing(kit::rem(0.5));
  m_icon = new QLabel(header);
  m_icon->setObjectName(QStringLiteral("panelIconLabel"));
  m_icon->setFixedSize(kIconSize, kIconSize);
  m_title = new QLabel(header);
  m_title->setObjectName(QStringLiteral("panelTitleLabel"));
  m_title->setProperty("kitText", QStringLiteral("title"));
  m_title->setAccessibleDescription(QStringLiteral("heading"));
  m_header->addWidget(m_icon);
  m_header->addWidget(m_title);
  // The stretch comes before anything added by addHeaderWidget, so extra controls sit at the right
  // edge.
  m_header->addStretch(1);
  setHeader(header);

  auto* content = new QWidget(this);
  m_body = new QVBoxLayout(content);
  m_body->setContentsMargins(0, 0, 0, 0);
  m_body->setSpacing(kit::rem(0.75));
  addContent(content);
  paintIcon();
}

void SettingsPanel::setTitle(const QString& title) {
  m_title->setText(title);
  // The card's accessible name follows its visible title.
  setAccessibleName(title);
}

void SettingsPanel::addHeaderWidget(QWidget* widget) { m_header->addWidget(widget); }

void SettingsPanel::setDanger(bool danger) {
  m_danger = danger;
  // An empty string replaces the danger tone, so no settingsTone="danger" rule matches the title.
  m_title->setProperty("settingsTone", danger ? QStringLiteral("danger") : QString());
  paintIcon();
}

void SettingsPanel::changeEvent(QEvent* event) {
  kit::Card::changeEvent(event);
  if (event->type() == QEvent::PaletteChange) paintIcon();
}

void SettingsPanel::paintIcon() {
  const kit::Theme theme = kit::Theme::of(*this);
  const QColor color = theme.color(m_danger ? u"--color-danger-fg" : u"--color-text-secondary");
  // The pixmap is rendered at the widget's device pixel ratio so it stays sharp on high-density
  // screens.
  m_icon->setPixmap(kit::Icons::pixmap(m_iconName, color, QSize(kIconSize, kIconSize), devicePixelRatioF()));
}

}  // namespace novaro::accounts
