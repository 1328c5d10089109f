/*
 * Builds the profile settings panel: an avatar block with upload and remove buttons, and below it
 * either a read-only view or an edit form for name, e-mail and phone. setEditing switches between
 * the view and the form. render is the central refresh. It reads the profile from the auth store,
 * fills the view labels and the avatar picture, and reloads the form fields only when not editing.
 * It also updates the avatar buttons and mirrors the one message onto both the view and the form.
 * save, uploadAvatar and removeAvatar start account tasks and handle each ActionOutcome on
 * completion; m_saving and m_avatarBusy make repeat clicks return early. Auth, connectivity and
 * language signals drive render, updateAvatarControls and retranslate.
 */
#include "accounts/ProfileSection.h"

#include <QCoro/QCoroTask>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QStyle>
#include <QVBoxLayout>

#include "accounts/AuthStore.h"
#include "accounts/AvatarPicture.h"
#include "accounts/account_actions.h"
#include "accounts/settings_rules.h"
#include "i18n/Translator.h"
#include "kit/Button.h"
#include "kit/Input.h"
#include "kit/Theme.h"
#include "lib/util/Connectivity.h"

namespace novaro::accounts {

namespace {

// Creates a word-wrapping label with the given object name and "kitText" style role, both taken
// from Latin-1 literals.
QLabel* textLabel(QWidget* parent, const char* name, const char* kind) {
  auto* label = new QLabel(parent);
  label->setObjectName(QString::fromLatin1(name));
  label->setProperty("kitText", QString::fromLatin1(kind));
  label->setWordWrap(true);
  return label;
}

// If the input has a child label named "inputLabel", it gets the text and is made visible; the
// line edit's accessible name is set either way.
void setInputLabel(kit::Input* input, const QString& text) {
  if (auto* label = input->findChild<QLabel*>(QStringLiteral("inputLabel"))) {
    label->setText(text);
    label->show();
  }
  input->lineEdit()->setAccessibleName(text);
}

}  // namespace

ProfileSection::ProfileSection(const SettingsDeps& deps, QWidget* parent)
    : SettingsPanel(QStringLiteral("user"), QStringLiteral("profilePanel"), parent), m_deps(deps) {
  // The edit button sits in the panel header and is hidden by setEditing while the form is open.
  m_edit = new kit::Button(QString(), kit::Button::Variant::Outline, kit::Button::Size::Sm, this);
  m_edit->setObjectName(QStringLiteral("editProfileButton"));
  m_edit->setProperty("settingsIcon", QStringLiteral("pencil"));
  addHeaderWidget(m_edit);
  connect(m_edit, &QPushButton::clicked, this, [this] { setEditing(true); });

  body()->addWidget(buildAvatarBlock());
  // Only one of the two is shown, so the panel is as tall as what it shows.
  m_view = buildView();
  m_form = buildForm();
  m_form->hide();
  body()->addWidget(m_view);
  body()->addWidget(m_form);

  connect(&m_deps.auth, &AuthStore::changed, this, &ProfileSection::render);
  connect(&m_deps.connectivity, &Connectivity::onlineChanged, this, &ProfileSection::updateAvatarControls);
  connect(&m_deps.translator, &i18n::Translator::languageChanged, this, &ProfileSection::retranslate);
  // retranslate gives every label and button its text and renders; the fields are then filled and
  // the view rendered from the current profile.
  retranslate();
  fillFieldsFromProfile();
  render();
}

// Converts a Latin-1 key and translates it for the current language.
QString ProfileSection::tx(const char* key) const { return m_deps.translator.t(QString::fromLatin1(key)); }

QWidget* ProfileSection::buildAvatarBlock() {
  auto* block = new QWidget(this);
  block->setObjectName(QStringLiteral("avatarBlock"));
  auto* row = new QHBoxLayout(block);
  row->setContentsMargins(0, 0, 0, kit::rem(0.5));
  row->setSpacing(kit::rem(1));
  m_picture = new AvatarPicture(64, block);
  row->addWidget(m_picture, 0, Qt::AlignTop);

  auto* column = new QVBoxLayout;
  column->setSpacing(kit::rem(0.25));
  m_avatarTitle = textLabel(block, "avatarTitleLabel", "title");
  m_avatarHint = textLabel(block, "avatarHintLabel", "muted");
  column->addWidget(m_avatarTitle);
  column->addWidget(m_avatarHint);
  auto* buttons = new QHBoxLayout;
  buttons->setSpacing(kit::rem(0.5));
  m_upload = new kit::Button(QString(), kit::Button::Variant::Outline, kit::Button::Size::Sm, block);
  m_upload->setObjectName(QStringLiteral("uploadAvatarButton"));
  m_upload->setProperty("settingsIcon", QStringLiteral("upload"));
  m_remove = new kit::Button(QString(), kit::Button::Variant::DangerGhost, kit::Button::Size::Sm, block);
  m_remove->setObjectName(QStringLiteral("removeAvatarButton"));
  m_remove->setProperty("settingsIcon", QStringLiteral("trash-2"));
  buttons->addWidget(m_upload);
  buttons->addWidget(m_remove);
  buttons->addStretch(1);
  column->addSpacing(kit::rem(0.25));
  column->addLayout(buttons);
  m_avatarOffline = textLabel(block, "avatarOfflineLabel", "muted");
  // Hidden until setAvatarError gives it non-empty text.
  m_avatarError = textLabel(block, "avatarErrorLabel", "error");
  m_avatarError->setAccessibleDescription(QStringLiteral("alert"));
  m_avatarError->hide();
  column->addWidget(m_avatarOffline);
  column->addWidget(m_avatarError);
  row->addLayout(column, 1);

  connect(m_upload, &QPushButton::clicked, this, &ProfileSection::uploadAvatar);
  connect(m_remove, &QPushButton::clicked, this, &ProfileSection::removeAvatar);
  return block;
}

QWidget* ProfileSection::buildView() {
  auto* view = new QWidget(this);
  view->setObjectName(QStringLiteral("profileView"));
  auto* column = new QVBoxLayout(view);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(kit::rem(0.75));
  auto* grid = new QGridLayout;
  grid->setHorizontalSpacing(kit::rem(1.5));
  grid->setVerticalSpacing(kit::rem(0.5));
  m_nameCaption = textLabel(view, "fullNameCaptionLabel", "secondary");
  m_nameValue = textLabel(view, "fullNameValueLabel", "body");
  m_emailCaption = textLabel(view, "emailCaptionLabel", "secondary");
  m_emailValue = textLabel(view, "emailValueLabel", "body");
  m_phoneCaption = textLabel(view, "phoneCaptionLabel", "secondary");
  m_phoneValue = textLabel(view, "phoneValueLabel", "body");
  // Values are mouse-selectable so the user can copy them.
  for (QLabel* value : {m_nameValue, m_emailValue, m_phoneValue})
    value->setTextInteractionFlags(Qt::TextSelectableByMouse);
  grid->addWidget(m_nameCaption, 0, 0);
  grid->addWidget(m_nameValue, 0, 1);
  grid->addWidget(m_emailCaption, 1, 0);
  grid->addWidget(m_emailValue, 1, 1);
  grid->addWidget(m_phoneCaption, 2, 0);
  grid->addWidget(m_phoneValue, 2, 1);
  // Only the value column stretches, so captions keep their natural width.
  grid->setColumnStretch(1, 1);
  column->addLayout(grid);
  m_viewMessage = textLabel(view, "profileMessageLabel", "secondary");
  m_viewMessage->setAccessibleDescription(QStringLiteral("status"));
  column->addWidget(m_viewMessage);
  return view;
}

QWidget* ProfileSection::buildForm() {
  auto* form = new QWidget(this);
  form->setObjectName(QStringLiteral("profileForm"));
  auto* column = new QVBoxLayout(form);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(kit::rem(0.75));
  m_nameInput = new kit::Input(QStringLiteral(" "), kit::Input::Type::Text, form);
  m_nameInput->setObjectName(QStringLiteral("fullNameInput"));
  m_nameInput->setFieldId(QStringLiteral("full-name"));
  m_emailInput = new kit::Input(QStringLiteral(" "), kit::Input::Type::Email, form);
  m_emailInput->setObjectName(QStringLiteral("emailInput"));
  m_emailInput->setFieldId(QStringLiteral("email"));
  m_phoneInput = new kit::Input(QStringLiteral(" "), kit::Input::Type::Tel, form);
  m_phoneInput->setObjectName(QStringLiteral("phoneInput"));
  m_phoneInput->setFieldId(QStringLiteral("phone"));
  for (kit::Input* input : {m_nameInput, m_emailInput, m_phoneInput}) {
    column->addWidget(input);
    // Enter in any field saves, as the Save button does; save ignores it while a save is running.
    connect(input->lineEdit(), &QLineEdit::returnPressed, this, &ProfileSection::save);
  }
  m_formMessage = textLabel(form, "profileFormMessageLabel", "secondary");
  m_formMessage->setAccessibleDescription(QStringLiteral("status"));
  column->addWidget(m_formMessage);
  auto* buttons = new QHBoxLayout;
  buttons->setSpacing(kit::rem(0.5));
  m_save = new kit::Button(QString(), kit::Button::Variant::Primary, kit::Button::Size::Md, form);
  m_save->setObjectName(QStringLiteral("saveProfileButton"));
  m_cancel = new kit::Button(QString(), kit::Button::Variant::Secondary, kit::Button::Size::Md, form);
  m_cancel->setObjectName(QStringLiteral("cancelEditButton"));
  buttons->addWidget(m_save);
  buttons->addWidget(m_cancel);
  buttons->addStretch(1);
  column->addLayout(buttons);
  connect(m_save, &QPushButton::clicked, this, &ProfileSection::save);
  connect(m_cancel, &QPushButton::clicked, this, &ProfileSection::cancel);
  return form;
}

void ProfileSection::retranslate() {
  setTitle(tx("settings.profile"));
  m_edit->setText(tx("settings.editProfile"));
  m_avatarTitle->setText(tx("settings.avatar"));
  m_avatarHint->setText(tx("settings.avatarHint"));
  m_upload->setText(tx("settings.uploadAvatar"));
  m_remove->setText(tx("settings.removeAvatar"));
  m_avatarOffline->setText(tx("offline.needsConnection"));
  m_nameCaption->setText(tx("auth.fullName"));
  m_emailCaption->setText(tx("auth.email"));
  m_phoneCaption->setText(tx("settings.phone"));
  setInputLabel(m_nameInput, tx("auth.fullName"));
  setInputLabel(m_emailInput, tx("auth.email"));
  setInputLabel(m_phoneInput, tx("settings.phone"));
  m_phoneInput->lineEdit()->setPlaceholderText(tx("settings.phonePlaceholder"));
  for (kit::Input* input : {m_nameInput, m_emailInput, m_phoneInput}) input->setClearLabel(tx("common.clearField"));
  // Chosen from m_saving, so a language change during a save keeps the loading text.
  m_save->setText(m_saving ? tx("common.loading") : tx("settings.saveProfile"));
  m_cancel->setText(tx("settings.cancelEdit"));
  render();
}

void ProfileSection::fillFieldsFromProfile() {
  const auto& profile = m_deps.auth.state().profile;
  // A missing profile, name or phone gives an empty field; the e-mail is a plain string on the
  // profile, not optional.
  m_nameInput->lineEdit()->setText(profile ? profile->fullName.value_or(QString()) : QString());
  m_emailInput->lineEdit()->setText(profile ? profile->email : QString());
  m_phoneInput->lineEdit()->setText(profile ? profile->phone.value_or(QString()) : QString());
}

void ProfileSection::render() {
  const auto& profile = m_deps.auth.state().profile;
  const std::optional<QString> fullName = profile ? profile->fullName : std::nullopt;
  const QString email = profile ? profile->email : QString();
  // Example: an absent or empty full name shows the "settings.noName" text, and an absent or empty
  // phone shows an em dash.
  m_nameValue->setText(fullName && !fullName->isEmpty() ? *fullName : tx("settings.noName"));
  m_emailValue->setText(email);
  m_phoneValue->setText(profile && profile->phone && !profile->phone->isEmpty() ? *profile->phone
                                                                                : QStringLiteral("—"));
  m_picture->setInitial(avatarInitial(fullName, email));
  m_picture->setImageUrl(profile ? profile->avatarUrl : std::nullopt);
  m_picture->setAccessibleName(tx("settings.avatar"));
  // While editing, profile changes do not overwrite what the user has typed.
  if (!m_editing) fillFieldsFromProfile();
  updateAvatarControls();

  // The same message goes to both lines, so it stays visible when the panel switches between view
  // and form, such as the success text after a save.
  for (QLabel* line : {m_viewMessage, m_formMessage}) {
    line->setText(m_message);
    line->setProperty("kitText", m_messageIsError ? QStringLiteral("error") : QStringLiteral("secondary"));
    // Re-polishing below applies the changed properties; an empty message hides both lines.
    line->setProperty("settingsTone", m_messageIsError ? QString() : QStringLiteral("success"));
    line->setVisible(!m_message.isEmpty());
    line->style()->unpolish(line);
    line->style()->polish(line);
  }
}

void ProfileSection::updateAvatarControls() {
  const bool online = m_deps.connectivity.isOnline();
  const auto& profile = m_deps.auth.state().profile;
  // Remove is shown only when the profile has a non-empty avatar address; both buttons are
  // disabled while offline or while an avatar task runs.
  const bool hasAvatar = profile && profile->avatarUrl && !profile->avatarUrl->isEmpty();
  m_upload->setEnabled(!m_avatarBusy && online);
  m_remove->setVisible(hasAvatar);
  m_remove->setEnabled(!m_avatarBusy && online);
  m_avatarOffline->setVisible(!online);
}

void ProfileSection::setEditing(bool editing) {
  m_editing = editing;
  m_view->setVisible(!editing);
  m_form->setVisible(editing);
  m_edit->setVisible(!editing);
  if (editing) m_nameInput->lineEdit()->setFocus(Qt::OtherFocusReason);
  // Leaving edit mode renders with m_editing false, which refills the fields from the profile.
  render();
}

void ProfileSection::setMessage(const QString& text, bool error) {
  m_message = text;
  m_messageIsError = error;
  render();
}

void ProfileSection::save() {
  if (m_saving) return;
  // Clears the previous outcome before the save starts.
  setMessage({}, false);
  m_saving = true;
  m_save->setLoading(true);
  m_save->setText(tx("common.loading"));
  m_cancel->setEnabled(false);
  const AccountServices services{m_deps.client, m_deps.auth, m_deps.clock};
  QCoro::connect(saveProfile(services, m_nameInput->lineEdit()->text(), m_emailInput->lineEdit()->text(),
                             m_phoneInput->lineEdit()->text()),
                 this, [this](const ActionOutcome& outcome) {
                   m_saving = false;
                   m_save->setLoading(false);
                   m_save->setText(tx("settings.saveProfile"));
                   m_cancel->setEnabled(true);
                   if (outcome.ok) {
                     // Set directly instead of through setMessage because setEditing(false)
                     // renders anyway, so the success text appears once in the view.
                     m_message = m_deps.translator.t(outcome.messageKey);
                     m_messageIsError = false;
                     setEditing(false);
                   } else {
                     setMessage(m_deps.translator.t(outcome.messageKey), true);
                   }
                 });
}

void ProfileSection::cancel() {
  // Discards edits by refilling from the profile; the message is cleared without rendering, since
  // setEditing renders.
  fillFieldsFromProfile();
  m_message.clear();
  setEditing(false);
}

void ProfileSection::setAvatarBusy(bool busy) {
  m_avatarBusy = busy;
  m_upload->setLoading(busy);
  updateAvatarControls();
}

void ProfileSection::setAvatarError(const QString& text) {
  m_avatarError->setText(text);
  // An empty text hides the error line.
  m_avatarError->setVisible(!text.isEmpty());
}

void ProfileSection::uploadAvatar() {
  // Without a chooser function the upload does nothing; an empty path means the chooser was
  // dismissed.
  if (m_avatarBusy || !m_deps.chooseAvatarFile) return;
  // A fresh chooser every time, so the same file can be picked again.
  const QString path = m_deps.chooseAvatarFile(this);
  if (path.isEmpty()) return;
  // Clears the last error and marks the avatar busy, which disables both buttons and shows loading
  // on upload.
  setAvatarError({});
  setAvatarBusy(true);
  const AccountServices services{m_deps.client, m_deps.auth, m_deps.clock};
  QCoro::connect(accounts::uploadAvatar(services, path), this, [this](const ActionOutcome& outcome) {
    setAvatarBusy(false);
    // Only failures are shown here; on success nothing changes until the next render reads the
    // profile's avatar.
    if (!outcome.ok) setAvatarError(m_deps.translator.t(outcome.messageKey));
  });
}

void ProfileSection::removeAvatar() {
  // Shares the busy flag with upload, so the two avatar tasks never run at once.
  if (m_avatarBusy) return;
  setAvatarError({});
  setAvatarBusy(true);
  const AccountServices services{m_deps.client, m_deps.auth, m_deps.clock};
  QCoro::connect(accounts::removeAvatar(services), this, [this](const ActionOutcome& outcome) {
    setAvatarBusy(false);
    if (!outcome.ok) setAvatarError(m_deps.translator.t(outcome.messageKey));
  });
}

}  // namespace novaro::accounts
