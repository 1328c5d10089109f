/*
 * Declares the profile panel with its two modes, where m_editing picks the read-only view or the
 * edit form, and its separate busy flags for saving the profile and for avatar tasks.
 */
#pragma once

#include "accounts/SettingsDeps.h"
#include "accounts/SettingsPanel.h"

class QGridLayout;
class QLabel;

namespace novaro::kit {
class Button;
class Input;
}  // namespace novaro::kit

namespace novaro::accounts {

class AvatarPicture;

// The profile panel: the avatar block, then the profile read-only or as a form.
class ProfileSection final : public SettingsPanel {
  Q_OBJECT

 public:
  ProfileSection(const SettingsDeps& deps, QWidget* parent = nullptr);

  // True while the edit form is shown instead of the view.
  bool isEditing() const { return m_editing; }

 private:
  QWidget* buildAvatarBlock();
  QWidget* buildView();
  QWidget* buildForm();
  void retranslate();
  void render();
  void fillFieldsFromProfile();
  void setEditing(bool editing);
  void setMessage(const QString& text, bool error);
  void save();
  void cancel();
  void uploadAvatar();
  void removeAvatar();
  void setAvatarBusy(bool busy);
  void setAvatarError(const QString& text);
  void updateAvatarControls();
  QString tx(const char* key) const;

  SettingsDeps m_deps;
  AvatarPicture* m_picture;
  QLabel* m_avatarTitle;
  QLabel* m_avatarHint;
  kit::Button* m_upload;
  kit::Button* m_remove;
  QLabel* m_avatarOffline;
  QLabel* m_avatarError;

  kit::Button* m_edit;
  QWidget* m_view;
  QWidget* m_form;
  QLabel* m_nameCaption;
  QLabel* m_nameValue;
  QLabel* m_emailCaption;
  QLabel* m_emailValue;
  QLabel* m_phoneCaption;
  QLabel* m_phoneValue;
  QLabel* m_viewMessage;
  kit::Input* m_nameInput;
  kit::Input* m_emailInput;
  kit::Input* m_phoneInput;
  QLabel* m_formMessage;
  kit::Button* m_save;
  kit::Button* m_cancel;

  bool m_editing = false;
  // Set while a profile save runs; save returns early then.
  bool m_saving = false;
  // Set during an avatar upload or removal; both disable the avatar buttons.
  bool m_avatarBusy = false;
  // Shown on both the view and the form, styled as error or success by m_messageIsError; empty
  // hides it.
  QString m_message;
  bool m_messageIsError = false;
};

}  // namespace novaro::accounts
