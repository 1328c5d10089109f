#pragma once

#include <QObject>
#include <QPointer>
#include <functional>
#include <optional>

#include "clients/OpenInvite.h"

class QLabel;
class QLineEdit;
class QFrame;
class QWidget;

namespace novaro {
class Clock;
class Connectivity;
}  // namespace novaro
namespace novaro::i18n {
class Translator;
}
namespace novaro::kit {
class Button;
class Input;
class Modal;
}  // namespace novaro::kit

namespace novaro::clients {

class InvitationStore;
class InviteLinkStore;
class InviteRowActions;

struct InviteDialogDeps {
  InvitationStore& invitations;
  InviteLinkStore& inviteLinks;
  Connectivity& connectivity;
  const Clock& clock;
  const i18n::Translator& translator;
  std::function<QString()> trainerId;
};

// "Add Client": the form that invites a registered client by address, the no-account panel
// that creates a link invite instead, and the invite-ready view. Closing it clears it and
// makes every answer still on its way be ignored.
class InviteDialog final : public QObject {
  Q_OBJECT

 public:
  static constexpr int kCloseAfterSuccessMs = 500;

  InviteDialog(InviteDialogDeps deps, QWidget* anchor);
  ~InviteDialog() override;

  void open();
  void close();
  bool isOpen() const;
  kit::Modal* modal() const;
  bool showsInviteReady() const { return m_ready.has_value(); }

 private:
  void submit();
  void createInvite();
  void showReady(const OpenInvite& invite, const QString& link);
  void reset();
  void render();
  QString tx(const char* key, const QVariantMap& values = {}) const;

  InviteDialogDeps m_deps;
  QPointer<kit::Modal> m_modal;  // lives in the window; goes with this dialog
  quint64 m_generation = 0;
  bool m_creating = false;
  bool m_noAccount = false;
  std::optional<OpenInvite> m_ready;

  QWidget* m_form;
  QLabel* m_intro;
  kit::Input* m_email;
  QLabel* m_note;
  QFrame* m_noAccountPanel;
  QLabel* m_noAccountTitle;
  QLabel* m_noAccountBody;
  kit::Button* m_createInvite;
  QLabel* m_offlineHint;
  kit::Button* m_cancel;
  kit::Button* m_send;

  QWidget* m_readyView;
  QLabel* m_readyTitle;
  QLabel* m_readyBody;
  QLineEdit* m_link;
  QWidget* m_rowHolder;
  InviteRowActions* m_row = nullptr;
  kit::Button* m_done;
};

}  // namespace novaro::clients
