#pragma once

#include <QWidget>

#include "clients/OpenInvite.h"
#include "clients/invite_errors.h"

class QLabel;
class QTimer;

namespace novaro {
class Clock;
class Connectivity;
}  // namespace novaro
namespace novaro::i18n {
class Translator;
}
namespace novaro::kit {
class Button;
}

namespace novaro::clients {

class InviteLinkStore;

// Writes text to the system clipboard; where that does not take, copies it from a hidden
// read-only field instead. False when neither holds the text afterwards.
bool copyTextToClipboard(const QString& text, QWidget* host);

// The link actions of an open invite; each toasts its outcome on `host`'s window.
void copyInviteLink(InviteLinkStore& store, const OpenInvite& invite, const i18n::Translator& translator,
                    QWidget* host);
void sendInviteEmail(InviteLinkStore& store, const QString& inviteId, const i18n::Translator& translator,
                     QWidget* host);
// Issues a fresh link for an expired invite, then reloads the list.
void renewInviteLink(InviteLinkStore& store, const OpenInvite& invite, const i18n::Translator& translator,
                     QWidget* host);

// The actions of one open invite: "Create a new link" once it expired, otherwise "Copy link"
// and "Send by email" / "Send again", with the hint of the moment. Follows the store, the
// connection and, while a wait runs, the clock every second.
class InviteRowActions final : public QWidget {
  Q_OBJECT

 public:
  InviteRowActions(OpenInvite invite, InviteLinkStore& store, Connectivity& connectivity, const Clock& clock,
                   const i18n::Translator& translator, QWidget* parent = nullptr);

  const QString& inviteId() const { return m_invite.id; }
  void render();

 private:
  const OpenInvite& current() const;
  void copyLink();
  void sendEmail();
  void newLink();
  QString message(const MessageRef& ref) const;

  OpenInvite m_invite;
  InviteLinkStore& m_store;
  Connectivity& m_connectivity;
  const Clock& m_clock;
  const i18n::Translator& m_translator;
  kit::Button* m_newLink;
  kit::Button* m_copy;
  kit::Button* m_send;
  QLabel* m_hint;
  QLabel* m_offline;
  QTimer* m_tick;
};

}  // namespace novaro::clients
