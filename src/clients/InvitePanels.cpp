/*
 * Builds the two invitation cards of the clients screen, pending direct invitations and open link
 * invites, each a row list over its model painted by InviteRowDelegate. Clicks arrive as
 * actionTriggered, are checked with the model's canRun, then run a store operation or open a
 * confirm dialog or modal; results come back as toasts or field errors. Card titles and visibility
 * are redrawn from the stores on every store, connectivity and language change, and the
 * open-invite list is loaded at start and again whenever the connection returns. Dialogs are kept
 * in m_dialogs so the destructor can delete the ones still tracked.
 */
#include "clients/InvitePanels.h"

#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QVBoxLayout>

#include "clients/ClientStore.h"
#include "clients/InviteLinkStore.h"
#include "clients/InviteListModels.h"
#include "clients/InviteRowActions.h"
#include "clients/InviteRowDelegate.h"
#include "clients/clients_screen_rules.h"
#include "clients/invite_errors.h"
#include "i18n/Translator.h"
#include "kit/Button.h"
#include "kit/Card.h"
#include "kit/ConfirmDialog.h"
#include "kit/Input.h"
#include "kit/ItemRoles.h"
#include "kit/Modal.h"
#include "kit/RowListView.h"
#include "kit/Theme.h"
#include "kit/Toasts.h"
#include "lib/util/Clock.h"
#include "lib/util/Connectivity.h"
#include "lib/util/Detached.h"
#include "lib/util/Logging.h"
#include "lib/util/UserMessage.h"

namespace novaro::clients {

namespace {

// Plain text format keeps names and addresses from being read as rich text; the kitText property
// carries the theme's text role when one is given.
QLabel* text(const char* role, const char* name, QWidget* parent, const QString& value = {}) {
  auto* label = new QLabel(value, parent);
  label->setTextFormat(Qt::PlainText);
  if (role) label->setProperty("kitText", QString::fromLatin1(role));
  label->setObjectName(QString::fromLatin1(name));
  return label;
}

// Long lists scroll inside their card instead of pushing the clients table down.
constexpr double kListHeightRem = 22.5;

// Each list gets its own delegate, parented to the list, and a maximum content height of
// kListHeightRem.
kit::RowListView* rowList(const char* name, QAbstractItemModel* model, QWidget* parent) {
  auto* list = new kit::RowListView(parent);
  list->setObjectName(QString::fromLatin1(name));
  list->setItemDelegate(new InviteRowDelegate(list));
  list->setModel(model);
  list->setMaximumContentHeight(kit::rem(kListHeightRem));
  return list;
}

// Failed is the default, so the answer returned from the exception path is a failure carrying its
// user text.
enum class CancelResult { Cancelled, NotPending, Failed };
struct CancelAnswer {
  CancelResult result = CancelResult::Failed;
  QString userText;
};

// Takes its strings by value and the stores by pointer, so what it uses stays valid across its
// suspensions instead of referring to the caller's locals.
QCoro::Task<CancelAnswer> cancelQuietly(InvitationStore* invitations, ClientStore* clients, QString relationId,
                                        QString trainerId, TranslateFn translate) {
  CancelAnswer answer;
  CancelOutcome outcome = CancelOutcome::Cancelled;
  // Only std::exception is caught; its message becomes user text through the translate function.
  try {
    outcome = co_await invitations->cancelInvitation(relationId, trainerId);
  } catch (const std::exception& error) {
    answer.userText = toUserMessage(error, translate);
    co_return answer;
  }
  if (outcome == CancelOutcome::Cancelled) {
    answer.result = CancelResult::Cancelled;
    co_return answer;
  }
  // Any outcome other than Cancelled counts as no longer pending.
  answer.result = CancelResult::NotPending;
  // Someone else moved it on: show the lists as they are now.
  try {
    co_await clients->loadClients(trainerId);
  } catch (const std::exception&) {
  }
  try {
    co_await invitations->loadPendingInvitations(trainerId);
  } catch (const std::exception&) {
  }
  co_return answer;
}

}  // namespace

InvitePanels::InvitePanels(InvitePanelsDeps deps, QWidget* parent)
    : QWidget(parent),
      m_deps(std::move(deps)),
      m_pendingModel(new PendingInvitationsModel(m_deps.invitations, m_deps.inviteLinks, m_deps.clock,
                                                 m_deps.connectivity, m_deps.translator, this)),
      m_linkModel(new LinkInvitesModel(m_deps.inviteLinks, m_deps.clock, m_deps.connectivity, m_deps.translator,
                                       this)) {
  setObjectName(QStringLiteral("invitePanels"));
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(kit::rem(1));

  m_pendingCard = new kit::Card(this);
  m_pendingCard->setObjectName(QStringLiteral("pendingInvitationsCard"));
  m_pendingTitle = text("title", "pendingInvitationsTitleLabel", m_pendingCard);
  m_pendingCard->setHeader(m_pendingTitle);
  m_pendingList = rowList("pendingInvitationsListView", m_pendingModel, m_pendingCard);
  m_pendingCard->addContent(m_pendingList);
  layout->addWidget(m_pendingCard);

  m_linkCard = new kit::Card(this);
  m_linkCard->setObjectName(QStringLiteral("linkInvitesCard"));
  auto* linkHeader = new QWidget(m_linkCard);
  auto* linkHeaderLayout = new QVBoxLayout(linkHeader);
  linkHeaderLayout->setContentsMargins(0, 0, 0, 0);
  m_linkTitle = text("title", "linkInvitesTitleLabel", linkHeader);
  m_linkHint = text("secondary", "linkInvitesHintLabel", linkHeader);
  m_linkHint->setWordWrap(true);
  linkHeaderLayout->addWidget(m_linkTitle);
  linkHeaderLayout->addWidget(m_linkHint);
  m_linkCard->setHeader(linkHeader);
  auto* linkBody = new QWidget(m_linkCard);
  auto* linkBodyLayout = new QVBoxLayout(linkBody);
  linkBodyLayout->setContentsMargins(0, 0, 0, 0);
  m_linkOffline = text("secondary", "linkInvitesOfflineLabel", linkBody);
  m_linkOffline->setWordWrap(true);
  m_linkFailed = text("error", "linkInvitesLoadFailedLabel", linkBody);
  linkBodyLayout->addWidget(m_linkOffline);
  linkBodyLayout->addWidget(m_linkFailed);
  m_linkList = rowList("linkInvitesListView", m_linkModel, linkBody);
  linkBodyLayout->addWidget(m_linkList);
  m_linkCard->addContent(linkBody);
  layout->addWidget(m_linkCard);

  // Row clicks are routed by list, and each store signal redraws only the card it concerns.
  connect(m_pendingList, &kit::RowListView::actionTriggered, this, &InvitePanels::pendingAction);
  connect(m_linkList, &kit::RowListView::actionTriggered, this, &InvitePanels::linkAction);
  connect(&m_deps.invitations, &InvitationStore::changed, this, &InvitePanels::renderPending);
  connect(&m_deps.inviteLinks, &InviteLinkStore::changed, this, &InvitePanels::renderLinks);
  // Coming back online reloads the open invites in the background; the card is redrawn in both
  // directions so the offline line appears or goes.
  connect(&m_deps.connectivity, &Connectivity::onlineChanged, this, [this](bool online) {
    if (online) util::startDetached(m_deps.inviteLinks.loadOpenInvites(), log::errors());
    renderLinks();
  });
  connect(&m_deps.translator, &i18n::Translator::languageChanged, this, [this] {
    renderPending();
    renderLinks();
  });
  renderPending();
  renderLinks();
  // The first load starts only when online; offline, renderLinks shows the offline line until the
  // connection returns.
  if (m_deps.connectivity.isOnline()) util::startDetached(m_deps.inviteLinks.loadOpenInvites(), log::errors());
}

// Dialog handlers capture this, so the dialogs still tracked are deleted here before the panels go
// away.
InvitePanels::~InvitePanels() {
  for (const auto& dialog : m_dialogs) delete dialog.data();
}

QString InvitePanels::tx(const char* key, const QVariantMap& values) const {
  return m_deps.translator.t(QString::fromLatin1(key), values);
}

void InvitePanels::renderPending() {
  m_pendingTitle->setText(tx("trainer.pendingInvitations"));
  // The pending card shows only while there is at least one pending invitation.
  m_pendingCard->setVisible(!m_deps.invitations.state().pendingInvitations.empty());
}

void InvitePanels::renderLinks() {
  const auto& state = m_deps.inviteLinks.state();
  const bool online = m_deps.connectivity.isOnline();
  m_linkTitle->setText(tx("invites.pendingByLinkTitle"));
  m_linkHint->setText(tx("invites.pendingByLinkHint"));
  m_linkOffline->setText(tx("invites.offline"));
  m_linkOffline->setVisible(!online);
  m_linkFailed->setText(tx("invites.loadFailed"));
  // The load error shows only online, since offline the offline line already explains the state.
  m_linkFailed->setVisible(state.loadFailed && online);
  m_linkList->setVisible(!state.openInvites.empty());
  m_linkHint->setVisible(!state.openInvites.empty());
  // Offline before any list could be read, the card still says why invites are out of reach.
  const bool unknownOffline = !online && !state.loaded;
  // For example, offline with no list ever loaded shows the card with only the offline line, while
  // offline after a successful load with no invites hides it.
  m_linkCard->setVisible(!state.openInvites.empty() || (state.loadFailed && online) || unknownOffline);
}

void InvitePanels::pendingAction(const QModelIndex& index, const QString& action) {
  // The row is identified by its IdRole value, so the check below uses the model's current rows
  // rather than the index position.
  const QString id = index.data(kit::IdRole).toString();
  // A dimmed button is painted, not absent: a click or key on it does nothing.
  if (!m_pendingModel->canRun(id, action)) return;
  if (action == PendingInvitationsModel::kResend) resend(id);
  if (action == PendingInvitationsModel::kCancel) askToCancel(id);
}

void InvitePanels::linkAction(const QModelIndex& index, const QString& action) {
  const QString id = index.data(kit::IdRole).toString();
  if (!m_linkModel->canRun(id, action)) return;
  // The invite is read again from the store; an empty id means it was removed in the meantime and
  // nothing runs.
  const OpenInvite invite = m_linkModel->invite(id);
  if (invite.id.isEmpty()) return;
  // Copy, send and renew go to shared helpers that take the link store and translator; edit and
  // delete open dialogs here.
  if (action == LinkInvitesModel::kCopy) copyInviteLink(m_deps.inviteLinks, invite, m_deps.translator, this);
  if (action == LinkInvitesModel::kSend) sendInviteEmail(m_deps.inviteLinks, id, m_deps.translator, this);
  if (action == LinkInvitesModel::kNewLink) renewInviteLink(m_deps.inviteLinks, invite, m_deps.translator, this);
  if (action == LinkInvitesModel::kEdit) editInvite(invite);
  if (action == LinkInvitesModel::kDelete) askToDelete(invite);
}

void InvitePanels::resend(const QString& relationId) {
  // The result handler runs with this as context; a failure shows the translated message from the
  // result, a success records the new invite time in the invitation store.
  QCoro::connect(m_deps.inviteLinks.resendRelation(relationId), this,
                 [this, relationId](const InviteActionResult& result) {
                   kit::Toasts* toasts = kit::Toasts::of(this);
                   if (!result.ok) {
                     toasts->error(m_deps.translator.t(result.message.key, result.message.params));
                     return;
                   }
                   toasts->success(tx("invites.resent"));
                   m_deps.invitations.applyResentInvitation(relationId, result.invitedAt, m_deps.trainerId());
                 });
}

void InvitePanels::askToCancel(const QString& relationId) {
  auto* dialog = new kit::ConfirmDialog(this, tx("trainer.cancelInvitationTitle"));
  dialog->setObjectName(QStringLiteral("cancelInvitationDialog"));
  dialog->setDescription(tx("trainer.cancelInvitationConfirm"));
  dialog->setConfirmText(tx("common.confirm"));
  dialog->setCancelText(tx("common.cancel"));
  // Confirming starts the cancel; the dialog deletes itself once closed, confirmed or not.
  connect(dialog, &kit::ConfirmDialog::confirmed, this, [this, relationId] { cancel(relationId); });
  connect(dialog, &kit::Overlay::closed, dialog, &QObject::deleteLater);
  m_dialogs.emplace_back(dialog);
  dialog->open();
}

void InvitePanels::cancel(const QString& relationId) {
  const i18n::Translator* translator = &m_deps.translator;
  // The translate function captures the translator by pointer, not this, and translates keys
  // without parameters.
  const TranslateFn translate = [translator](const QString& key) { return translator->t(key); };
  auto task = cancelQuietly(&m_deps.invitations, &m_deps.clients, relationId, m_deps.trainerId(), translate);
  QCoro::connect(std::move(task), this, [this](const CancelAnswer& answer) {
    kit::Toasts* toasts = kit::Toasts::of(this);
    // Each outcome gets its own toast kind: success, info for an invitation that was no longer
    // pending, or error with the user text.
    switch (answer.result) {
      case CancelResult::Cancelled:
        toasts->success(tx("trainer.invitationCancelled"));
        break;
      case CancelResult::NotPending:
        toasts->info(tx("trainer.inviteNoLongerPending"));
        break;
      case CancelResult::Failed:
        toasts->error(answer.userText);
        break;
    }
  });
}

void InvitePanels::editInvite(const OpenInvite& invite) {
  auto* modal = new kit::Modal(this, tx("invites.editEmailTitle"), kit::Modal::Size::Sm);
  modal->setObjectName(QStringLiteral("editEmailModal"));
  // Content and buttons are created without a parent and handed to the modal.
  auto* hint = text("secondary", "editEmailHintLabel", nullptr, tx("invites.editEmailHint"));
  hint->setWordWrap(true);
  auto* field = new kit::Input(tx("invites.emailLabel"), kit::Input::Type::Email);
  field->setObjectName(QStringLiteral("editEmailInput"));
  field->lineEdit()->setText(invite.email);
  modal->addContent(hint);
  modal->addContent(field);
  auto* cancelButton = new kit::Button(tx("common.cancel"), kit::Button::Variant::Secondary);
  cancelButton->setObjectName(QStringLiteral("cancelButton"));
  auto* save = new kit::Button(tx("invites.saveEmail"), kit::Button::Variant::Primary);
  save->setObjectName(QStringLiteral("saveEmailButton"));
  modal->addFooterWidget(cancelButton);
  modal->addFooterWidget(save);
  modal->setInitialFocus(field->lineEdit());
  const QString id = invite.id;
  // The old address is normalized like the input, so only a real change sends a request.
  const QString old = invite.email.trimmed().toLower();
  QPointer<kit::Modal> guard(modal);
  // Save shows loading while the id is busy and is enabled only online and not busy; the guard
  // stops the lambda once the modal is gone.
  const auto refresh = [this, guard, save, id] {
    if (!guard) return;
    const bool busy = m_deps.inviteLinks.state().busy.contains(id);
    save->setLoading(busy);
    save->setEnabled(m_deps.connectivity.isOnline() && !busy);
  };
  // These connections use the modal as context, so they end when it is deleted.
  connect(&m_deps.inviteLinks, &InviteLinkStore::changed, modal, refresh);
  connect(&m_deps.connectivity, &Connectivity::onlineChanged, modal, refresh);
  refresh();
  connect(cancelButton, &QPushButton::clicked, modal, &kit::Modal::close);
  // Typing clears any shown error.
  connect(field->lineEdit(), &QLineEdit::textEdited, field, [field] { field->setError({}); });
  const auto submit = [this, guard, field, id, old] {
    // The same conditions as the button state are checked again, because the enter key reaches
    // submit even while save is disabled.
    if (!guard || !m_deps.connectivity.isOnline() || m_deps.inviteLinks.state().busy.contains(id)) return;
    const QString next = field->lineEdit()->text().trimmed().toLower();
    if (!isEmailShaped(next)) {
      field->setError(tx("errors.invalidEmail"));
      return;
    }
    // An unchanged address closes the modal without a request.
    if (next == old) {
      guard->close();
      return;
    }
    // With the modal as context and the guard check, an answer arriving after the modal is gone
    // only updates the store.
    QCoro::connect(m_deps.inviteLinks.updateInviteEmail(id, next), guard.data(),
                   [this, guard, field](const InviteActionResult& result) {
                     if (!guard) return;
                     // A failure keeps the modal open with the translated message on the field.
                     if (!result.ok) {
                       field->setError(m_deps.translator.t(result.message.key, result.message.params));
                       return;
                     }
                     kit::Toasts::of(this)->success(tx("invites.emailUpdated"));
                     guard->close();
                   });
  };
  connect(save, &QPushButton::clicked, modal, submit);
  connect(field->lineEdit(), &QLineEdit::returnPressed, modal, submit);
  connect(modal, &kit::Overlay::closed, modal, &QObject::deleteLater);
  m_dialogs.emplace_back(modal);
  modal->open();
}

void InvitePanels::askToDelete(const OpenInvite& invite) {
  auto* dialog = new kit::ConfirmDialog(this, tx("invites.deleteInviteTitle"));
  dialog->setObjectName(QStringLiteral("deleteInviteDialog"));
  dialog->setDescription(tx("invites.deleteInviteBody", {{QStringLiteral("email"), invite.email}}));
  dialog->setCancelText(tx("invites.keep"));
  dialog->setConfirmText(tx("invites.deleteInvite"));
  // The dialog stays open on confirm, so a confirm refused offline or while busy leaves it up; the
  // handler closes it only once the delete can start.
  dialog->setClosesOnConfirm(false);
  const QString id = invite.id;
  QPointer<kit::ConfirmDialog> guard(dialog);
  // The confirm button is disabled offline or while the invite is busy, and updated on each store
  // or connectivity change.
  const auto refresh = [this, guard, id] {
    if (guard)
      guard->setConfirmDisabled(!m_deps.connectivity.isOnline() || m_deps.inviteLinks.state().busy.contains(id));
  };
  connect(&m_deps.inviteLinks, &InviteLinkStore::changed, dialog, refresh);
  connect(&m_deps.connectivity, &Connectivity::onlineChanged, dialog, refresh);
  refresh();
  connect(dialog, &kit::ConfirmDialog::confirmed, this, [this, guard, id] {
    if (!m_deps.connectivity.isOnline() || m_deps.inviteLinks.state().busy.contains(id)) return;
    if (guard) guard->close();
    // The dialog is already closing, so the result uses this as context and reports through
    // toasts.
    QCoro::connect(m_deps.inviteLinks.deleteInvite(id), this, [this](const InviteActionResult& result) {
      kit::Toasts* toasts = kit::Toasts::of(this);
      if (result.ok) {
        toasts->success(tx("invites.inviteDeleted"));
      } else {
        toasts->error(m_deps.translator.t(result.message.key, result.message.params));
      }
    });
  });
  connect(dialog, &kit::Overlay::closed, dialog, &QObject::deleteLater);
  m_dialogs.emplace_back(dialog);
  dialog->open();
}

}  // namespace novaro::clients
