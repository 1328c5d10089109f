/*
 * Provides a settings card for changing the password, with three password inputs, success, error
 * and offline status lines, and a submit button. updateSubmit alone decides the button's caption,
 * whether it is enabled and whether the offline line shows. It reruns on every keystroke, on
 * connectivity changes, after retranslation and around each request. submit clears the old status
 * lines, sets busy and passes the three texts to changePassword. The outcome, delivered through
 * QCoro::connect, clears busy, shows the translated message key and empties the inputs only on
 * success.
 */
#include "accounts/SecuritySection.h"

#include <QCoro/QCoroTask>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

#include "accounts/account_actions.h"
#include "i18n/Translator.h"
#include "kit/Button.h"
#include "kit/PasswordInput.h"
#include "kit/Theme.h"
#include "lib/util/Connectivity.h"

namespace novaro::accounts {

// The whole SettingsDeps is stored by value, but its stores and services are references, so the
// objects they point to must outlive this section.
SecuritySection::SecuritySection(const SettingsDeps& deps, QWidget* parent)
    : SettingsPanel(QStringLiteral("lock"), QStringLiteral("securityPanel"), parent), m_deps(deps) {
  auto makeField = [this](const char* name, const char* id) {
    auto* field = new kit::PasswordInput(QStringLiteral(" "), this);
    field->setObjectName(QString::fromLatin1(name));
    field->setFieldId(QString::fromLatin1(id));
    body()->addWidget(field);
    // Every edit re-evaluates whether all three fields are filled.
    connect(field->lineEdit(), &QLineEdit::textChanged, this, &SecuritySection::updateSubmit);
    // Return here goes through submit's enabled check, so an empty or offline form cannot be sent
    // this way.
    connect(field->lineEdit(), &QLineEdit::returnPressed, this, &SecuritySection::submit);
    return field;
  };
  m_current = makeField("currentPasswordInput", "current-password");
  m_new = makeField("newPasswordInput", "new-password");
  m_confirm = makeField("confirmPasswordInput", "confirm-password");

  m_success = new QLabel(this);
  m_success->setObjectName(QStringLiteral("passwordSuccessLabel"));
  m_success->setProperty("kitText", QStringLiteral("secondary"));
  m_success->setProperty("settingsTone", QStringLiteral("success"));
  // The success line is described as a status and the error line as an alert, so they differ to
  // accessibility tools as well as in colour.
  m_success->setAccessibleDescription(QStringLiteral("status"));
  m_error = new QLabel(this);
  m_error->setObjectName(QStringLiteral("passwordErrorLabel"));
  m_error->setProperty("kitText", QStringLiteral("error"));
  m_error->setAccessibleDescription(QStringLiteral("alert"));
  m_offline = new QLabel(this);
  m_offline->setObjectName(QStringLiteral("passwordOfflineLabel"));
  m_offline->setProperty("kitText", QStringLiteral("muted"));
  // All three lines start hidden; showLine and updateSubmit show them only when needed.
  for (QLabel* line : {m_success, m_error, m_offline}) {
    line->setWordWrap(true);
    line->hide();
    body()->addWidget(line);
  }

  m_submit = new kit::Button(QString(), kit::Button::Variant::Primary, kit::Button::Size::Md, this);
  m_submit->setObjectName(QStringLiteral("changePasswordButton"));
  auto* row = new QHBoxLayout;
  row->addWidget(m_submit);
  row->addStretch(1);
  body()->addLayout(row);
  connect(m_submit, &QPushButton::clicked, this, &SecuritySection::submit);

  // Going offline or back online re-evaluates the button and the offline notice at once.
  connect(&m_deps.connectivity, &Connectivity::onlineChanged, this, &SecuritySection::updateSubmit);
  connect(&m_deps.translator, &i18n::Translator::languageChanged, this, &SecuritySection::retranslate);
  // retranslate ends in updateSubmit, so this call also sets the button's first caption and
  // enabled state.
  retranslate();
}

void SecuritySection::retranslate() {
  const i18n::Translator& tr = m_deps.translator;
  setTitle(tr.t(QStringLiteral("settings.changePassword")));
  const std::pair<kit::PasswordInput*, const char*> fields[] = {{m_current, "settings.currentPassword"},
                                                                {m_new, "settings.newPassword"},
                                                                {m_confirm, "settings.confirmPassword"}};
  for (const auto& [field, key] : fields) {
    const QString label = tr.t(QString::fromLatin1(key));
    // If an input has no child named inputLabel, only its accessible name gets the caption.
    if (auto* caption = field->findChild<QLabel*>(QStringLiteral("inputLabel"))) {
      caption->setText(label);
      caption->show();
    }
    field->lineEdit()->setAccessibleName(label);
    field->setShowPasswordLabel(tr.t(QStringLiteral("auth.showPassword")));
    field->setHidePasswordLabel(tr.t(QStringLiteral("auth.hidePassword")));
  }
  m_offline->setText(tr.t(QStringLiteral("offline.needsConnection")));
  updateSubmit();
}

// Example: online, with current and new filled but confirm empty, filled is false and the button
// is disabled. Going offline also disables it and shows the offline line.
void SecuritySection::updateSubmit() {
  const bool online = m_deps.connectivity.isOnline();
  const bool filled = !m_current->lineEdit()->text().isEmpty() && !m_new->lineEdit()->text().isEmpty() &&
                      !m_confirm->lineEdit()->text().isEmpty();
  m_submit->setText(m_deps.translator.t(m_busy ? QStringLiteral("common.loading") : QStringLiteral("settings.changePassword")));
  m_submit->setEnabled(!m_busy && online && filled);
  m_offline->setVisible(!online);
}

void SecuritySection::showLine(QLabel* line, const QString& text) {
  line->setText(text);
  // Empty text hides the line, so showLine(line, {}) clears and hides it in one step.
  line->setVisible(!text.isEmpty());
}

void SecuritySection::submit() {
  // The enabled state already includes busy, online and filled, so this single check guards both
  // the button and Return in the fields.
  if (!m_submit->isEnabled()) return;
  showLine(m_success, {});
  showLine(m_error, {});
  // Busy is set before updateSubmit, so the button is disabled and shows the loading caption for
  // the whole request.
  m_busy = true;
  m_submit->setLoading(true);
  updateSubmit();
  const AccountServices services{m_deps.client, m_deps.auth, m_deps.clock};
  QCoro::connect(changePassword(services, m_current->lineEdit()->text(), m_new->lineEdit()->text(),
                                m_confirm->lineEdit()->text()),
                 this, [this](const ActionOutcome& outcome) {
                   // Busy is cleared before any status is shown, so the final updateSubmit can
                   // enable the button again.
                   m_busy = false;
                   m_submit->setLoading(false);
                   if (outcome.ok) {
                     showLine(m_success, m_deps.translator.t(outcome.messageKey));
                     // The inputs are cleared only on success, so after a failure the user can
                     // correct what they typed. Clearing fires textChanged, which disables the
                     // button again.
                     for (kit::PasswordInput* field : {m_current, m_new, m_confirm}) field->lineEdit()->clear();
                   } else {
                     showLine(m_error, m_deps.translator.t(outcome.messageKey));
                   }
                   // Restores the normal caption and recomputes the enabled state now that busy is
                   // false.
                   updateSubmit();
                 });
}

}  // namespace novaro::accounts
