/*
 * Runs the add-client modal in two views. The form sends a direct invitation through
 * InvitationStore. When the backend reports no account for the address, a panel offers a link
 * invite through InviteLinkStore instead, and success switches to the ready view with the link and
 * an InviteRowActions row. render rebuilds every text, enabled flag and visibility from the
 * current state and is wired to store, connectivity and language changes. reset runs on every
 * close and bumps a generation counter; async callbacks and the delayed close compare against it
 * and ignore results that arrive after the dialog closed.
 */
#include "clients/InviteDialog.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QTimer>
#include <QVBoxLayout>

#include "clients/InvitationStore.h"
#include "clients/InviteLinkStore.h"
#include "clients/InviteRowActions.h"
#include "clients/clients_screen_rules.h"
#include "clients/invite_errors.h"
#include "i18n/Translator.h"
#include "kit/Button.h"
#include "kit/Icons.h"
#include "kit/Input.h"
#include "kit/Modal.h"
#include "kit/Theme.h"
#include "kit/Toasts.h"
#include "lib/util/Connectivity.h"
#include "lib/util/Errors.h"
#include "lib/util/UserMessage.h"

namespace novaro::clients {

namespace {

// How a direct invitation ended: nothing (sent) or the failure's message and user text.
struct InviteOutcome {
  // Stays true unless inviteClient threw.
  bool ok = true;
  // Raw error text, which the submit callback searches for backend codes.
  QString message;
  QString userText;
  // Classified error, used for the lookup-limit case.
  InviteError error;
};

// Turns the store's rethrown failure into a value, because the QCoro::connect callback receives
// only a result. Only std::exception is caught, and the store must outlive the task.
QCoro::Task<InviteOutcome> inviteQuietly(InvitationStore* store, QString trainerId, QString email,
                                         TranslateFn translate) {
  InviteOutcome outcome;
  try {
    co_await store->inviteClient(trainerId, email);
  } catch (const std::exception& error) {
    outcome.ok = false;
    outcome.message = errorMessage(error);
    outcome.userText = toUserMessage(error, translate);
    outcome.error = classifyInviteException(error);
  }
  co_return outcome;
}

// Plain-text format keeps an address or a translation from being read as rich text. The kitText
// property and the object name are the hooks for styling and lookup.
QLabel* textLabel(const char* role, const char* name, QWidget* parent) {
  auto* label = new QLabel(parent);
  label->setTextFormat(Qt::PlainText);
  label->setWordWrap(true);
  if (role) label->setProperty("kitText", QString::fromLatin1(role));
  label->setObjectName(QString::fromLatin1(name));
  return label;
}

}  // namespace

// Both views are built once here, with empty texts; render fills the texts and picks the visible
// view, so a language change can refill them later.
InviteDialog::InviteDialog(InviteDialogDeps deps, QWidget* anchor)
    : QObject(anchor), m_deps(std::move(deps)), m_modal(new kit::Modal(anchor, {}, kit::Modal::Size::Sm)) {
  m_modal->setObjectName(QStringLiteral("inviteModal"));

  // The form.
  m_form = new QWidget;
  m_form->setObjectName(QStringLiteral("inviteFormView"));
  auto* form = new QVBoxLayout(m_form);
  form->setContentsMargins(0, 0, 0, 0);
  form->setSpacing(kit::rem(0.75));
  m_intro = textLabel("secondary", "enterClientEmailLabel", m_form);
  m_email = new kit::Input({}, kit::Input::Type::Email, m_form);
  m_email->setObjectName(QStringLiteral("clientEmailInput"));
  m_note = textLabel("secondary", "clientMustRegisterLabel", m_form);
  m_noAccountPanel = new QFrame(m_form);
  m_noAccountPanel->setObjectName(QStringLiteral("noAccountPanel"));
  m_noAccountPanel->setProperty("kitRole", QStringLiteral("card"));
  auto* panel = new QVBoxLayout(m_noAccountPanel);
  panel->setContentsMargins(kit::rem(0.75), kit::rem(0.75), kit::rem(0.75), kit::rem(0.75));
  m_noAccountTitle = textLabel("title", "noAccountTitleLabel", m_noAccountPanel);
  m_noAccountBody = textLabel("secondary", "noAccountBodyLabel", m_noAccountPanel);
  m_createInvite = new kit::Button({}, kit::Button::Variant::Primary, kit::Button::Size::Sm, m_noAccountPanel);
  m_createInvite->setObjectName(QStringLiteral("createInviteButton"));
  m_offlineHint = textLabel("secondary", "offlineHintLabel", m_noAccountPanel);
  panel->addWidget(m_noAccountTitle);
  panel->addWidget(m_noAccountBody);
  panel->addWidget(m_createInvite, 0, Qt::AlignLeft);
  panel->addWidget(m_offlineHint);
  form->addWidget(m_intro);
  form->addWidget(m_email);
  form->addWidget(m_note);
  form->addWidget(m_noAccountPanel);

  // The invite-ready view.
  m_readyView = new QWidget;
  m_readyView->setObjectName(QStringLiteral("inviteReadyView"));
  auto* ready = new QVBoxLayout(m_readyView);
  ready->setContentsMargins(0, 0, 0, 0);
  ready->setSpacing(kit::rem(0.75));
  m_readyTitle = textLabel("title", "inviteReadyTitleLabel", m_readyView);
  m_readyBody = textLabel("secondary", "inviteReadyBodyLabel", m_readyView);
  m_link = new QLineEdit(m_readyView);
  m_link->setObjectName(QStringLiteral("inviteLinkEdit"));
  m_link->setReadOnly(true);
  m_rowHolder = new QWidget(m_readyView);
  m_rowHolder->setObjectName(QStringLiteral("inviteReadyActions"));
  auto* holder = new QVBoxLayout(m_rowHolder);
  holder->setContentsMargins(0, 0, 0, 0);
  ready->addWidget(m_readyTitle);
  ready->addWidget(m_readyBody);
  ready->addWidget(m_link);
  ready->addWidget(m_rowHolder);

  m_modal->addContent(m_form);
  m_modal->addContent(m_readyView);

  m_cancel = new kit::Button({}, kit::Button::Variant::Secondary, kit::Button::Size::Md);
  m_cancel->setObjectName(QStringLiteral("cancelButton"));
  m_send = new kit::Button({}, kit::Button::Variant::Primary, kit::Button::Size::Md);
  m_send->setObjectName(QStringLiteral("sendInviteButton"));
  m_done = new kit::Button({}, kit::Button::Variant::Primary, kit::Button::Size::Md);
  m_done->setObjectName(QStringLiteral("doneButton"));
  m_modal->addFooterWidget(m_cancel);
  m_modal->addFooterWidget(m_send);
  m_modal->addFooterWidget(m_done);
  // Focus lands in the email field when the modal opens.
  m_modal->setInitialFocus(m_email->lineEdit());

  connect(m_cancel, &QPushButton::clicked, this, &InviteDialog::close);
  connect(m_done, &QPushButton::clicked, this, &InviteDialog::close);
  connect(m_send, &QPushButton::clicked, this, &InviteDialog::submit);
  connect(m_email->lineEdit(), &QLineEdit::returnPressed, this, &InviteDialog::submit);
  connect(m_createInvite, &QPushButton::clicked, this, &InviteDialog::createInvite);
  // textEdited fires only for user edits. Typing therefore drops the error and the no-account
  // panel, while the programmatic clear in reset does not trigger this handler.
  connect(m_email->lineEdit(), &QLineEdit::textEdited, this, [this] {
    m_email->setError({});
    m_noAccount = false;
    render();
  });
  // textChanged fires for every change, including clear, so the send button's enabled state
  // follows the field either way.
  connect(m_email->lineEdit(), &QLineEdit::textChanged, this, &InviteDialog::render);
  // However it closes (Escape, backdrop, close control), it starts afresh.
  connect(m_modal, &kit::Modal::closed, this, &InviteDialog::reset);
  // Store changes matter here because the send button mirrors the store's isLoading.
  connect(&m_deps.invitations, &InvitationStore::changed, this, &InviteDialog::render);
  connect(&m_deps.connectivity, &Connectivity::onlineChanged, this, &InviteDialog::render);
  connect(&m_deps.translator, &i18n::Translator::languageChanged, this, &InviteDialog::render);
  render();
}

// The modal is owned here. data() is null once Qt has destroyed the modal, and deleting null does
// nothing.
InviteDialog::~InviteDialog() { delete m_modal.data(); }

kit::Modal* InviteDialog::modal() const { return m_modal.data(); }

QString InviteDialog::tx(const char* key, const QVariantMap& values) const {
  return m_deps.translator.t(QString::fromLatin1(key), values);
}

// Renders first so the modal appears with the current language and connectivity state.
void InviteDialog::open() {
  render();
  m_modal->open();
}

// reset runs whether or not the modal was open.
void InviteDialog::close() {
  if (m_modal->isOpen()) m_modal->close();
  reset();
}

bool InviteDialog::isOpen() const { return m_modal->isOpen(); }

// Bumping the generation first invalidates pending invite callbacks and the delayed close. The row
// is removed with deleteLater, so its destruction waits for the event loop.
void InviteDialog::reset() {
  ++m_generation;
  m_creating = false;
  m_noAccount = false;
  m_ready.reset();
  m_email->lineEdit()->clear();
  m_email->setError({});
  m_link->clear();
  if (m_row) {
    m_row->deleteLater();
    m_row = nullptr;
  }
  render();
}

// It only reads state and writes widgets, so any signal may call it.
void InviteDialog::render() {
  const bool online = m_deps.connectivity.isOnline();
  m_modal->setTitle(tx("trainer.addClient"));
  m_intro->setText(tx("trainer.enterClientEmail"));
  // The field's label is its accessible name; the dialog has no room for a label row.
  m_email->lineEdit()->setAccessibleName(tx("trainer.clientEmail"));
  m_email->lineEdit()->setPlaceholderText(tx("auth.emailPlaceholder"));
  m_note->setText(tx("trainer.clientMustRegister"));
  m_noAccountTitle->setText(tx("invites.noAccountTitle"));
  m_noAccountBody->setText(tx("invites.noAccountBody"));
  m_createInvite->setText(tx("invites.createInvite"));
  m_createInvite->setLoading(m_creating);
  // The link-invite button is enabled only when online and while no link request is running.
  m_createInvite->setEnabled(online && !m_creating);
  m_offlineHint->setText(tx("invites.offlineHint"));
  m_offlineHint->setVisible(!online);
  m_noAccountPanel->setVisible(m_noAccount);
  m_cancel->setText(tx("common.cancel"));
  m_send->setText(tx("trainer.sendInvite"));
  m_send->setLoading(m_deps.invitations.state().isLoading);
  // Sending needs non-blank text and an idle store. isLoading is the store's shared flag, so any
  // store operation in progress disables the button.
  m_send->setEnabled(!m_email->lineEdit()->text().trimmed().isEmpty() && !m_deps.invitations.state().isLoading);
  m_done->setText(tx("invites.done"));

  const bool ready = m_ready.has_value();
  m_form->setVisible(!ready);
  m_cancel->setVisible(!ready);
  m_send->setVisible(!ready);
  m_readyView->setVisible(ready);
  m_done->setVisible(ready);
  if (ready) {
    m_readyTitle->setText(tx("invites.createdTitle"));
    m_readyBody->setText(tx("invites.createdBody", {{QStringLiteral("email"), m_ready->email}}));
    // The link field is hidden when the backend returned an empty url.
    m_link->setVisible(!m_link->text().isEmpty());
  }
}

void InviteDialog::submit() {
  // Does nothing while the ready view is shown.
  if (m_ready) return;
  m_email->setError({});
  m_noAccount = false;
  const QString email = m_email->lineEdit()->text().trimmed();
  // Validation is local and happens before any call; a bad address only sets the field error.
  if (email.isEmpty() || !isEmailShaped(email)) {
    m_email->setError(tx("errors.invalidEmail"));
    render();
    return;
  }
  render();
  const quint64 generation = m_generation;
  const i18n::Translator* translator = &m_deps.translator;
  // Captures the translator pointer rather than the dialog.
  const TranslateFn translate = [translator](const QString& key) { return translator->t(key); };
  auto task = inviteQuietly(&m_deps.invitations, m_deps.trainerId(), email, translate);
  QCoro::connect(std::move(task), this,
                 [this, generation](const InviteOutcome& outcome) {
                   if (generation != m_generation) return;  // the dialog closed meanwhile
                   if (outcome.ok) {
                     kit::Toasts::of(m_modal)->success(tx("trainer.clientInvited"));
                     // Closes after kCloseAfterSuccessMs unless the dialog was reset in the
                     // meantime, which would have changed the generation.
                     QTimer::singleShot(kCloseAfterSuccessMs, this, [this, generation] {
                       if (generation == m_generation) close();
                     });
                     return;
                   }
                   // Backend codes are matched by substring in the raw message. CLIENT_NOT_FOUND
                   // reveals the link-invite panel, and CLIENT_ALREADY_INVITED becomes a field
                   // error. The lookup limit uses its mapped message, and anything else shows the
                   // user text both on the field and as a toast.
                   if (outcome.message.contains(QStringLiteral("CLIENT_NOT_FOUND"))) {
                     m_noAccount = true;
                   } else if (outcome.message.contains(QStringLiteral("CLIENT_ALREADY_INVITED"))) {
                     m_email->setError(tx("trainer.clientAlreadyAdded"));
                   } else if (outcome.error.code == InviteErrorCode::LookupLimit) {
                     const MessageRef text = inviteErrorMessage(outcome.error);
                     m_email->setError(m_deps.translator.t(text.key, text.params));
                   } else {
                     m_email->setError(outcome.userText);
                     kit::Toasts::of(m_modal)->error(outcome.userText);
                   }
                   render();
                 });
}

void InviteDialog::createInvite() {
  // Guards against a second click and against being offline.
  if (m_creating || !m_deps.connectivity.isOnline()) return;
  m_creating = true;
  m_email->setError({});
  render();
  const quint64 generation = m_generation;
  const QString email = m_email->lineEdit()->text().trimmed().toLower();
  QCoro::connect(m_deps.inviteLinks.createInvite(email), this,
                 [this, generation, email](const InviteActionResult& result) {
                   if (generation != m_generation) return;
                   m_creating = false;
                   if (result.ok && result.invite) {
                     // The ready view's invite is assembled from the answer and the sent address;
                     // createdAt, sentAt and sendCount keep their defaults.
                     OpenInvite invite;
                     invite.id = result.invite->inviteId;
                     invite.email = email;
                     invite.serviceType = InviteLinkStore::kServiceType;
                     invite.expiresAt = result.invite->expiresAt;
                     showReady(invite, result.invite->url);
                     return;
                   }
                   // On failure the dialog stays on the form, and the result's message key is
                   // translated into the field error.
                   m_email->setError(m_deps.translator.t(result.message.key, result.message.params));
                   render();
                 });
}

// Any previous row is scheduled for deletion before the new one is built, so only one action row
// is kept in the holder.
void InviteDialog::showReady(const OpenInvite& invite, const QString& link) {
  m_ready = invite;
  m_link->setText(link);
  if (m_row) m_row->deleteLater();
  m_row = new InviteRowActions(invite, m_deps.inviteLinks, m_deps.connectivity, m_deps.clock, m_deps.translator,
                               m_rowHolder);
  m_rowHolder->layout()->addWidget(m_row);
  render();
}

}  // namespace novaro::clients
