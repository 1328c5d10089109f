/*
 * Builds the action strip for one open invite: a "new link" button, "copy" and "send" buttons, a
 * hint label and an offline label, all laid out in the constructor with empty text. `render`
 * gathers the invite, the store's cooldown, busy and known-link state, the clock and the
 * connection into an `InviteRowInput`. It turns that into a view with `inviteRowView`, and from
 * the view sets every label, visibility and enabled state. It runs again on store, connectivity
 * and language changes, and once a second while a countdown is running. Button clicks go to free
 * functions that run store requests and report the outcome as toasts on the host's window.
 */
#include "clients/InviteRowActions.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QTimer>
#include <QVBoxLayout>

#include "clients/InviteLinkStore.h"
#include "clients/invite_row_view.h"
#include "i18n/Translator.h"
#include "kit/Button.h"
#include "kit/Icons.h"
#include "kit/Theme.h"
#include "kit/Toasts.h"
#include "lib/util/Clock.h"
#include "lib/util/Connectivity.h"
#include "lib/util/Detached.h"
#include "lib/util/Logging.h"

namespace novaro::clients {

// Success is judged by reading the clipboard back, so a write the system silently drops counts as
// a failure and leads to the fallback.
bool copyTextToClipboard(const QString& text, QWidget* host) {
  QClipboard* clipboard = QGuiApplication::clipboard();
  if (clipboard) {
    clipboard->setText(text);
    if (clipboard->text() == text) return true;
  }
  // Fallback: select the text in a hidden read-only field and issue the copy command.
  QLineEdit field(host);
  field.setReadOnly(true);
  field.setText(text);
  field.hide();
  field.selectAll();
  field.copy();
  // The fallback's outcome is also checked by reading the clipboard back, so with no clipboard at
  // all the result is always false.
  return clipboard && clipboard->text() == text;
}

InviteRowActions::InviteRowActions(OpenInvite invite, InviteLinkStore& store, Connectivity& connectivity,
                                   const Clock& clock, const i18n::Translator& translator, QWidget* parent)
    : QWidget(parent),
      m_invite(std::move(invite)),
      m_store(store),
      m_connectivity(connectivity),
      m_clock(clock),
      m_translator(translator),
      m_tick(new QTimer(this)) {
  setObjectName(QStringLiteral("inviteRowActions"));
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(kit::rem(0.25));
  auto* buttons = new QHBoxLayout;
  buttons->setSpacing(kit::rem(0.5));
  // Buttons start with no text because `render` sets every label, which also lets a language
  // change relabel them.
  m_newLink = new kit::Button({}, kit::Button::Variant::Outline, kit::Button::Size::Sm, this);
  m_newLink->setObjectName(QStringLiteral("newLinkButton"));
  m_copy = new kit::Button({}, kit::Button::Variant::Outline, kit::Button::Size::Sm, this);
  m_copy->setObjectName(QStringLiteral("copyLinkButton"));
  m_send = new kit::Button({}, kit::Button::Variant::Outline, kit::Button::Size::Sm, this);
  m_send->setObjectName(QStringLiteral("sendEmailButton"));
  buttons->addWidget(m_newLink);
  buttons->addWidget(m_copy);
  buttons->addWidget(m_send);
  buttons->addStretch(1);
  layout->addLayout(buttons);
  m_hint = new QLabel(this);
  m_hint->setObjectName(QStringLiteral("inviteHintLabel"));
  m_hint->setProperty("kitText", QStringLiteral("secondary"));
  m_hint->setWordWrap(true);
  m_offline = new QLabel(this);
  m_offline->setObjectName(QStringLiteral("inviteOfflineLabel"));
  m_offline->setProperty("kitText", QStringLiteral("secondary"));
  m_offline->setWordWrap(true);
  layout->addWidget(m_hint);
  layout->addWidget(m_offline);

  // The timer only redraws the row; `render` itself starts it while seconds remain and stops it
  // when none do.
  m_tick->setInterval(1000);
  connect(m_tick, &QTimer::timeout, this, &InviteRowActions::render);
  connect(&m_store, &InviteLinkStore::changed, this, &InviteRowActions::render);
  connect(&m_connectivity, &Connectivity::onlineChanged, this, &InviteRowActions::render);
  connect(&m_translator, &i18n::Translator::languageChanged, this, &InviteRowActions::render);
  connect(m_newLink, &QPushButton::clicked, this, &InviteRowActions::newLink);
  connect(m_copy, &QPushButton::clicked, this, &InviteRowActions::copyLink);
  connect(m_send, &QPushButton::clicked, this, &InviteRowActions::sendEmail);
  // The first render sets texts and visibility before the widget is shown.
  render();
}

// Looks the invite up by id in the store's current open invites and returns that entry. It falls
// back to the constructor's copy when the list no longer holds the id.
const OpenInvite& InviteRowActions::current() const {
  // The list's copy carries the latest e-mail count and send time.
  for (const OpenInvite& invite : m_store.state().openInvites) {
    if (invite.id == m_invite.id) return invite;
  }
  return m_invite;
}

QString InviteRowActions::message(const MessageRef& ref) const { return m_translator.t(ref.key, ref.params); }

void InviteRowActions::render() {
  const OpenInvite& invite = current();
  const auto& state = m_store.state();
  InviteRowInput input;
  input.sentAt = invite.sentAt;
  input.sendCount = invite.sendCount;
  input.expiresAt = invite.expiresAt;
  // `cooldownUntilMs` is set only when the store holds a cooldown for this id; otherwise it keeps
  // the `InviteRowInput` default.
  if (state.cooldownUntil.contains(invite.id)) input.cooldownUntilMs = state.cooldownUntil.value(invite.id);
  input.nowMs = m_clock.nowMs();
  input.online = m_connectivity.isOnline();
  input.busy = state.busy.contains(invite.id);
  input.linkKnown = state.links.contains(invite.id);
  const InviteRowView view = inviteRowView(input);

  // An expired invite shows only "new link", while any other state shows copy and send. The one
  // busy flag drives the spinner of whichever button is visible.
  const bool expired = view.state == InviteRowState::Expired;
  m_newLink->setVisible(expired);
  m_copy->setVisible(!expired);
  m_send->setVisible(!expired);
  m_newLink->setText(m_translator.t(QStringLiteral("invites.newLink")));
  m_newLink->setLoading(expired && input.busy);
  m_newLink->setEnabled(view.canCreateLink());
  m_copy->setText(m_translator.t(QStringLiteral("invites.copyLink")));
  m_copy->setEnabled(view.canCopy());
  // The label depends on the e-mail count: 0 gives "invites.sendEmail", while 1 or more gives
  // "invites.resendEmail".
  m_send->setText(m_translator.t(invite.sendCount >= 1 ? QStringLiteral("invites.resendEmail")
                                                       : QStringLiteral("invites.sendEmail")));
  m_send->setLoading(!expired && input.busy);
  m_send->setEnabled(view.canSend());
  m_hint->setText(view.hint ? message(*view.hint) : QString());
  m_hint->setVisible(view.hint.has_value());
  m_offline->setText(m_translator.t(QStringLiteral("invites.offlineHint")));
  // The offline note appears only when the invite has expired and the view blocks a new link
  // because the app is offline.
  m_offline->setVisible(expired && view.newLinkBlock == InviteBlock::Offline);

  // For example, with 30 seconds left the timer starts once, and the `isActive` check keeps it
  // from restarting on each redraw. It then renders every second until `secondsLeft` reaches 0,
  // and that render stops it.
  if (view.secondsLeft > 0) {
    if (!m_tick->isActive()) m_tick->start();
  } else {
    m_tick->stop();
  }
}

namespace {

void toastResult(QWidget* host, bool ok, const QString& text) {
  kit::Toasts* toasts = kit::Toasts::of(host);
  if (ok) {
    toasts->success(text);
  } else {
    toasts->error(text);
  }
}

void copyAndToast(const QString& url, const i18n::Translator& translator, QWidget* host) {
  const bool copied = copyTextToClipboard(url, host);
  toastResult(host, copied, translator.t(copied ? QStringLiteral("invites.linkCopied") : QStringLiteral("invites.copyFailed")));
}

}  // namespace

// A link already cached in the store is copied at once. Otherwise the link is fetched by id and
// e-mail and copied on success. A failed result, or one without an invite, toasts the store's
// message as an error.
void copyInviteLink(InviteLinkStore& store, const OpenInvite& invite, const i18n::Translator& translator,
                    QWidget* host) {
  const QString known = store.state().links.value(invite.id);
  if (!known.isEmpty()) {
    copyAndToast(known, translator, host);
    return;
  }
  // The translator is captured by pointer so the callback, which runs after this function returns,
  // can still use it; it must outlive the request.
  const i18n::Translator* tr = &translator;
  QCoro::connect(store.getLink({invite.id, invite.email}), host, [tr, host](const InviteActionResult& result) {
    if (!result.ok || !result.invite) {
      toastResult(host, false, tr->t(result.message.key, result.message.params));
      return;
    }
    copyAndToast(result.invite->url, *tr, host);
  });
}

void sendInviteEmail(InviteLinkStore& store, const QString& inviteId, const i18n::Translator& translator,
                     QWidget* host) {
  const i18n::Translator* tr = &translator;
  QCoro::connect(store.sendEmail(inviteId), host, [tr, host](const InviteActionResult& result) {
    toastResult(host, result.ok, tr->t(result.message.key, result.message.params));
  });
}

// Uses the same `getLink` request as copying but copies nothing. On success it reloads the open
// invites in the background, logging errors, so the list shows the renewed invite.
void renewInviteLink(InviteLinkStore& store, const OpenInvite& invite, const i18n::Translator& translator,
                     QWidget* host) {
  const i18n::Translator* tr = &translator;
  InviteLinkStore* links = &store;
  QCoro::connect(store.getLink({invite.id, invite.email}), host, [tr, host, links](const InviteActionResult& result) {
    if (!result.ok) {
      toastResult(host, false, tr->t(result.message.key, result.message.params));
      return;
    }
    util::startDetached(links->loadOpenInvites(), log::errors());
  });
}

// Each handler passes `current()`, so it acts on the store's latest copy of the invite, and uses
// this widget as the toast host.
void InviteRowActions::copyLink() { copyInviteLink(m_store, current(), m_translator, this); }

void InviteRowActions::sendEmail() { sendInviteEmail(m_store, current().id, m_translator, this); }

void InviteRowActions::newLink() { renewInviteLink(m_store, current(), m_translator, this); }

}  // namespace novaro::clients
