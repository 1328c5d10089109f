#include "clients/InvitePanels.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QTimer>
#include <QVBoxLayout>

#include "clients/ClientStore.h"
#include "clients/InviteLinkStore.h"
#include "clients/InviteRowActions.h"
#include "clients/clients_screen_rules.h"
#include "clients/invite_errors.h"
#include "i18n/Translator.h"
#include "kit/Badge.h"
#include "kit/Button.h"
#include "kit/Card.h"
#include "kit/ConfirmDialog.h"
#include "kit/Input.h"
#include "kit/Modal.h"
#include "kit/Theme.h"
#include "kit/Toasts.h"
#include "lib/util/Clock.h"
#include "lib/util/Connectivity.h"
#include "lib/util/UserMessage.h"

namespace novaro::clients {

namespace {

QLabel* text(const char* role, const char* name, QWidget* parent, const QString& value = {}) {
  auto* label = new QLabel(value, parent);
  label->setTextFormat(Qt::PlainText);
  if (role) label->setProperty("kitText", QString::fromLatin1(role));
  label->setObjectName(QString::fromLatin1(name));
  return label;
}

void clearLayout(QVBoxLayout* layout) {
  while (QLayoutItem* item = layout->takeAt(0)) {
    if (QWidget* widget = item->widget()) {
      widget->hide();
      widget->deleteLater();
    }
    delete item;
  }
}

enum class CancelResult { Cancelled, NotPending, Failed };
struct CancelAnswer {
  CancelResult result = CancelResult::Failed;
  QString userText;
};

QCoro::Task<CancelAnswer> cancelQuietly(InvitationStore* invitations, ClientStore* clients, QString relationId,
                                        QString trainerId, TranslateFn translate) {
  CancelAnswer answer;
  CancelOutcome outcome = CancelOutcome::Cancelled;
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

QString initialFor(const PendingInvitation& invitation) {
  for (const auto& source : {invitation.clientName, invitation.clientEmail}) {
    if (source && !source->trimmed().isEmpty()) return source->trimmed().left(1).toUpper();
  }
  return QStringLiteral("?");
}

}  // namespace

InvitePanels::InvitePanels(InvitePanelsDeps deps, QWidget* parent)
    : QWidget(parent), m_deps(std::move(deps)), m_tick(new QTimer(this)) {
  setObjectName(QStringLiteral("invitePanels"));
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(kit::rem(1));

  m_pendingCard = new kit::Card(this);
  m_pendingCard->setObjectName(QStringLiteral("pendingInvitationsCard"));
  m_pendingTitle = text("title", "pendingInvitationsTitleLabel", m_pendingCard);
  m_pendingCard->setHeader(m_pendingTitle);
  auto* pendingBody = new QWidget(m_pendingCard);
  m_pendingRows = new QVBoxLayout(pendingBody);
  m_pendingRows->setContentsMargins(0, 0, 0, 0);
  m_pendingCard->addContent(pendingBody);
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
  m_linkOffline = text("warning", "linkInvitesOfflineLabel", linkBody);
  m_linkOffline->setWordWrap(true);
  m_linkFailed = text("danger", "linkInvitesLoadFailedLabel", linkBody);
  linkBodyLayout->addWidget(m_linkOffline);
  linkBodyLayout->addWidget(m_linkFailed);
  m_linkRows = new QVBoxLayout;
  m_linkRows->setSpacing(kit::rem(0.75));
  linkBodyLayout->addLayout(m_linkRows);
  m_linkCard->addContent(linkBody);
  layout->addWidget(m_linkCard);

  m_tick->setInterval(1000);
  connect(m_tick, &QTimer::timeout, this, &InvitePanels::updateControls);
  connect(&m_deps.invitations, &InvitationStore::changed, this, &InvitePanels::renderPending);
  connect(&m_deps.inviteLinks, &InviteLinkStore::changed, this, [this] {
    renderLinks();
    updateControls();
  });
  connect(&m_deps.connectivity, &Connectivity::onlineChanged, this, [this](bool online) {
    if (online) QCoro::connect(m_deps.inviteLinks.loadOpenInvites(), this, [] {});
    renderLinks();
    updateControls();
  });
  connect(&m_deps.translator, &i18n::Translator::languageChanged, this, [this] {
    m_pendingShown.clear();
    m_linksBuilt = false;
    renderPending();
    renderLinks();
  });
  renderPending();
  renderLinks();
  if (m_deps.connectivity.isOnline()) QCoro::connect(m_deps.inviteLinks.loadOpenInvites(), this, [] {});
}

InvitePanels::~InvitePanels() {
  for (const auto& dialog : m_dialogs) delete dialog.data();
}

QString InvitePanels::tx(const char* key, const QVariantMap& values) const {
  return m_deps.translator.t(QString::fromLatin1(key), values);
}

void InvitePanels::renderPending() {
  const auto& list = m_deps.invitations.state().pendingInvitations;
  m_pendingTitle->setText(tx("trainer.pendingInvitations"));
  m_pendingCard->setVisible(!list.empty());
  if (list == m_pendingShown && !m_pending.empty()) {
    updateControls();
    return;
  }
  m_pendingShown = list;
  m_pending.clear();
  clearLayout(m_pendingRows);
  for (const PendingInvitation& invitation : list) {
    auto* row = new QWidget;
    row->setObjectName(QStringLiteral("pendingInvitationRow"));
    row->setProperty("relationId", invitation.id);
    auto* line = new QHBoxLayout(row);
    line->setContentsMargins(0, kit::rem(0.375), 0, kit::rem(0.375));
    line->setSpacing(kit::rem(0.75));
    auto* avatar = text("avatar", "avatarLabel", row, initialFor(invitation));
    avatar->setAlignment(Qt::AlignCenter);
    avatar->setFixedSize(kit::rem(2.25), kit::rem(2.25));
    const kit::Theme theme = kit::Theme::of(*this);
    avatar->setStyleSheet(
        QStringLiteral("QLabel { border-radius: %1px; background: %2; color: %3; font-weight: 600; }")
            .arg(kit::rem(1.125))
            .arg(kit::Theme::mix(theme.color(u"--color-surface"), theme.color(u"--color-primary"), 0.18).name(),
                 theme.color(u"--color-primary").name()));
    line->addWidget(avatar);
    auto* who = new QVBoxLayout;
    who->setSpacing(0);
    const QString email = invitation.clientEmail.value_or(QString());
    const QString name = invitation.clientName && !invitation.clientName->isEmpty() ? *invitation.clientName
                         : !email.isEmpty()                                           ? email
                                                                                      : tx("settings.noName");
    who->addWidget(text(nullptr, "pendingNameLabel", row, name));
    who->addWidget(text("secondary", "pendingEmailLabel", row, email));
    line->addLayout(who, 1);
    line->addWidget(new kit::Badge(tx("status.pending"), kit::Badge::Variant::Warning, row), 0, Qt::AlignVCenter);
    auto* resendBox = new QVBoxLayout;
    resendBox->setSpacing(kit::rem(0.125));
    auto* resendButton = new kit::Button(tx("invites.resend"), kit::Button::Variant::Outline, kit::Button::Size::Sm, row);
    resendButton->setObjectName(QStringLiteral("resendButton"));
    auto* hint = text("secondary", "resendHintLabel", row);
    resendBox->addWidget(resendButton, 0, Qt::AlignRight);
    resendBox->addWidget(hint, 0, Qt::AlignRight);
    line->addLayout(resendBox);
    auto* cancelButton = new kit::Button(tx("common.cancel"), kit::Button::Variant::Ghost, kit::Button::Size::Sm, row);
    cancelButton->setObjectName(QStringLiteral("cancelInvitationButton"));
    line->addWidget(cancelButton, 0, Qt::AlignTop);
    const QString id = invitation.id;
    connect(resendButton, &QPushButton::clicked, this, [this, id] { resend(id); });
    connect(cancelButton, &QPushButton::clicked, this, [this, id] { askToCancel(id); });
    m_pendingRows->addWidget(row);
    m_pending.push_back({id, invitation.invitedAt, resendButton, hint});
  }
  updateControls();
}

void InvitePanels::renderLinks() {
  const auto& state = m_deps.inviteLinks.state();
  const bool online = m_deps.connectivity.isOnline();
  m_linkTitle->setText(tx("invites.pendingByLinkTitle"));
  m_linkHint->setText(tx("invites.pendingByLinkHint"));
  m_linkOffline->setText(tx("invites.offline"));
  m_linkOffline->setVisible(!online);
  m_linkFailed->setText(tx("invites.loadFailed"));
  m_linkFailed->setVisible(state.loadFailed && online);
  m_linkCard->setVisible(!state.openInvites.empty() || (state.loadFailed && online));
  if (m_linksBuilt && state.openInvites == m_linksShown) return;
  m_linksBuilt = true;
  m_linksShown = state.openInvites;
  m_links.clear();
  clearLayout(m_linkRows);
  for (const OpenInvite& invite : state.openInvites) {
    auto* row = new QWidget;
    row->setObjectName(QStringLiteral("linkInviteRow"));
    row->setProperty("inviteId", invite.id);
    auto* line = new QHBoxLayout(row);
    line->setContentsMargins(0, 0, 0, 0);
    line->setSpacing(kit::rem(0.75));
    auto* who = new QVBoxLayout;
    who->setSpacing(kit::rem(0.125));
    who->addWidget(text(nullptr, "inviteEmailLabel", row, invite.email));
    const QString emailed = invite.sendCount > 0
                                ? tx("invites.emailedCount", {{QStringLiteral("count"), invite.sendCount}})
                                : tx("invites.notEmailed");
    const auto expires = parseIsoMs(invite.expiresAt);
    const QString expiry =
        tx("invites.expiresOn",
           {{QStringLiteral("date"), expires ? mediumDate(*expires, m_deps.translator.language()) : invite.expiresAt}});
    who->addWidget(text("secondary", "inviteStatusLabel", row, emailed + QStringLiteral(" · ") + expiry));
    who->addWidget(new InviteRowActions(invite, m_deps.inviteLinks, m_deps.connectivity, m_deps.clock,
                                        m_deps.translator, row));
    line->addLayout(who, 1);
    auto* edit = new kit::Button(tx("invites.editEmail"), kit::Button::Variant::Ghost, kit::Button::Size::Sm, row);
    edit->setObjectName(QStringLiteral("editEmailButton"));
    auto* remove =
        new kit::Button(tx("invites.deleteInvite"), kit::Button::Variant::DangerGhost, kit::Button::Size::Sm, row);
    remove->setObjectName(QStringLiteral("deleteInviteButton"));
    line->addWidget(edit, 0, Qt::AlignTop);
    line->addWidget(remove, 0, Qt::AlignTop);
    connect(edit, &QPushButton::clicked, this, [this, invite] { editInvite(invite); });
    connect(remove, &QPushButton::clicked, this, [this, invite] { askToDelete(invite); });
    m_linkRows->addWidget(row);
    m_links.push_back({invite.id, edit, remove});
  }
}

void InvitePanels::updateControls() {
  const auto& links = m_deps.inviteLinks.state();
  const bool online = m_deps.connectivity.isOnline();
  const qint64 now = m_deps.clock.nowMs();
  bool waiting = false;
  for (const PendingRow& row : m_pending) {
    const std::optional<qint64> cooldown =
        links.cooldownUntil.contains(row.id) ? std::optional<qint64>(links.cooldownUntil.value(row.id)) : std::nullopt;
    const qint64 left = reminderSecondsLeft(row.invitedAt, cooldown, now);
    const bool busy = links.busy.contains(row.id);
    waiting = waiting || left > 0;
    row.resend->setLoading(busy);
    row.resend->setEnabled(online && left == 0 && !busy);
    if (!online) {
      row.hint->setText(tx("invites.offlineHint"));
    } else if (left > 0) {
      row.hint->setText(tx("invites.availableIn", {{QStringLiteral("time"), formatWait(double(left))}}));
    } else {
      row.hint->clear();
    }
    row.hint->setVisible(!row.hint->text().isEmpty());
  }
  for (const LinkRow& row : m_links) {
    const bool enabled = online && !links.busy.contains(row.id);
    row.edit->setEnabled(enabled);
    row.remove->setEnabled(enabled);
  }
  if (waiting && !m_tick->isActive()) m_tick->start();
  if (!waiting) m_tick->stop();
}

void InvitePanels::resend(const QString& relationId) {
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
  connect(dialog, &kit::ConfirmDialog::confirmed, this, [this, relationId] { cancel(relationId); });
  connect(dialog, &kit::Overlay::closed, dialog, &QObject::deleteLater);
  m_dialogs.emplace_back(dialog);
  dialog->open();
}

void InvitePanels::cancel(const QString& relationId) {
  const i18n::Translator* translator = &m_deps.translator;
  const TranslateFn translate = [translator](const QString& key) { return translator->t(key); };
  auto task = cancelQuietly(&m_deps.invitations, &m_deps.clients, relationId, m_deps.trainerId(), translate);
  QCoro::connect(std::move(task), this, [this](const CancelAnswer& answer) {
    kit::Toasts* toasts = kit::Toasts::of(this);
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
  const QString old = invite.email.trimmed().toLower();
  QPointer<kit::Modal> guard(modal);
  const auto refresh = [this, guard, save, id] {
    if (!guard) return;
    const bool busy = m_deps.inviteLinks.state().busy.contains(id);
    save->setLoading(busy);
    save->setEnabled(m_deps.connectivity.isOnline() && !busy);
  };
  connect(&m_deps.inviteLinks, &InviteLinkStore::changed, modal, refresh);
  connect(&m_deps.connectivity, &Connectivity::onlineChanged, modal, refresh);
  refresh();
  connect(cancelButton, &QPushButton::clicked, modal, &kit::Modal::close);
  connect(field->lineEdit(), &QLineEdit::textEdited, field, [field] { field->setError({}); });
  const auto submit = [this, guard, field, id, old] {
    if (!guard || !m_deps.connectivity.isOnline() || m_deps.inviteLinks.state().busy.contains(id)) return;
    const QString next = field->lineEdit()->text().trimmed().toLower();
    if (!isEmailShaped(next)) {
      field->setError(tx("errors.invalidEmail"));
      return;
    }
    if (next == old) {
      guard->close();
      return;
    }
    QCoro::connect(m_deps.inviteLinks.updateInviteEmail(id, next), guard.data(),
                   [this, guard, field](const InviteActionResult& result) {
                     if (!guard) return;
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
  dialog->setClosesOnConfirm(false);
  const QString id = invite.id;
  QPointer<kit::ConfirmDialog> guard(dialog);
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
