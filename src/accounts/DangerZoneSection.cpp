/*
 * Builds the account-deletion panel: a warning, an input for the translated confirmation word,
 * error and offline notes, and a danger button. updateButton recomputes the button label, its
 * enabled state and the offline note whenever the text, connectivity or language changes. remove
 * runs the deletion through the account actions and shows the translated message of a failed
 * outcome.
 */
#include "accounts/DangerZoneSection.h"

#include <QCoro/QCoroTask>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

#include "accounts/account_actions.h"
#include "accounts/settings_rules.h"
#include "i18n/Translator.h"
#include "kit/Button.h"
#include "kit/Input.h"
#include "kit/Theme.h"
#include "lib/util/Connectivity.h"

namespace novaro::accounts {

DangerZoneSection::DangerZoneSection(const SettingsDeps& deps, QWidget* parent)
    : SettingsPanel(QStringLiteral("triangle-alert"), QStringLiteral("dangerZonePanel"), parent), m_deps(deps) {
  setDanger(true);
  m_warning = new QLabel(this);
  m_warning->setObjectName(QStringLiteral("deleteAccountWarningLabel"));
  m_warning->setProperty("kitText", QStringLiteral("secondary"));
  m_warning->setWordWrap(true);
  body()->addWidget(m_warning);

  // The caption given here is replaced in retranslate through the input's inputLabel child.
  m_confirm = new kit::Input(QStringLiteral(" "), kit::Input::Type::Text, this);
  m_confirm->setObjectName(QStringLiteral("deleteConfirmInput"));
  m_confirm->setFieldId(QStringLiteral("delete-confirm"));
  body()->addWidget(m_confirm);
  connect(m_confirm->lineEdit(), &QLineEdit::textChanged, this, &DangerZoneSection::updateButton);

  m_error = new QLabel(this);
  m_error->setObjectName(QStringLiteral("deleteAccountErrorLabel"));
  m_error->setProperty("kitText", QStringLiteral("error"));
  m_error->setAccessibleDescription(QStringLiteral("alert"));
  m_offline = new QLabel(this);
  m_offline->setObjectName(QStringLiteral("deleteAccountOfflineLabel"));
  m_offline->setProperty("kitText", QStringLiteral("muted"));
  for (QLabel* label : {m_error, m_offline}) {
    label->setWordWrap(true);
    label->hide();
    body()->addWidget(label);
  }

  m_delete = new kit::Button(QString(), kit::Button::Variant::Danger, kit::Button::Size::Md, this);
  m_delete->setObjectName(QStringLiteral("deleteAccountButton"));
  auto* row = new QHBoxLayout;
  row->addWidget(m_delete);
  row->addStretch(1);
  body()->addLayout(row);
  connect(m_delete, &QPushButton::clicked, this, &DangerZoneSection::remove);

  connect(&m_deps.connectivity, &Connectivity::onlineChanged, this, &DangerZoneSection::updateButton);
  connect(&m_deps.translator, &i18n::Translator::languageChanged, this, &DangerZoneSection::retranslate);
  retranslate();
}

// The word to type is itself translated, so switching language changes what must be typed. It also
// serves as the placeholder.
QString DangerZoneSection::confirmationWord() const {
  return m_deps.translator.t(QStringLiteral("settings.deleteAccountIrreversible"));
}

void DangerZoneSection::retranslate() {
  const i18n::Translator& tr = m_deps.translator;
  setTitle(tr.t(QStringLiteral("settings.dangerZone")));
  m_warning->setText(tr.t(QStringLiteral("settings.deleteAccountWarning")));
  const QString label = tr.t(QStringLiteral("settings.deleteAccountConfirm"));
  if (auto* caption = m_confirm->findChild<QLabel*>(QStringLiteral("inputLabel"))) {
    caption->setText(label);
    caption->show();
  }
  m_confirm->lineEdit()->setAccessibleName(label);
  m_confirm->lineEdit()->setPlaceholderText(confirmationWord());
  m_confirm->setClearLabel(tr.t(QStringLiteral("common.clearField")));
  m_offline->setText(tr.t(QStringLiteral("settings.deleteAccountNeedsConnection")));
  updateButton();
}

void DangerZoneSection::updateButton() {
  const bool online = m_deps.connectivity.isOnline();
  m_delete->setText(m_deps.translator.t(m_busy ? QStringLiteral("common.loading")
                                               : QStringLiteral("settings.deleteAccountConfirmAction")));
  // The button is enabled only when no deletion is running, the device is online and
  // deletionWordMatches accepts the typed text against the current word.
  m_delete->setEnabled(!m_busy && online && deletionWordMatches(m_confirm->lineEdit()->text(), confirmationWord()));
  m_offline->setVisible(!online);
}

void DangerZoneSection::remove() {
  // Checks the conditions again, so a click that arrives while the button is disabled starts
  // nothing.
  if (!m_delete->isEnabled()) return;
  m_error->hide();
  // Busy is set before updateButton, so the button shows the loading label and stays disabled
  // against a second deletion.
  m_busy = true;
  m_delete->setLoading(true);
  updateButton();
  const AccountServices services{m_deps.client, m_deps.auth, m_deps.clock};
  // On success sign-out takes the window to the sign-in screen, and this screen goes.
  QCoro::connect(deleteAccount(services), this, [this](const ActionOutcome& outcome) {
    m_busy = false;
    m_delete->setLoading(false);
    if (!outcome.ok) {
      m_error->setText(m_deps.translator.t(outcome.messageKey));
      m_error->show();
    }
    updateButton();
  });
}

}  // namespace novaro::accounts
