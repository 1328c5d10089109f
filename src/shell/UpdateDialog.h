#pragma once

#include "kit/Modal.h"

class QLabel;
class QProgressBar;
class QScrollArea;
class QVBoxLayout;

namespace novaro::i18n {
class Translator;
}
namespace novaro::kit {
class Button;
}

namespace novaro::shell {

class Spinner;
class UpdateController;

// The offer of a newer release: versions, release notes, download progress, the install
// spinner and the failure alert, with "Later" and "Install and restart" / "Retry". For a
// package install it says how to update with the system's package tools and offers "Later". It opens
// and closes with the controller's state; every way of closing goes through the controller,
// which refuses while the package downloads or installs.
class UpdateDialog final : public kit::Modal {
  Q_OBJECT

 public:
  UpdateDialog(UpdateController& controller, i18n::Translator& translator, QWidget* anchor);

 protected:
  void changeEvent(QEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void render();
  void renderNotes();
  void retranslate();
  void applyScheme();
  void startInstall();

  UpdateController& m_controller;
  i18n::Translator& m_translator;
  QLabel* m_icon;
  QLabel* m_available;
  QLabel* m_current;
  QWidget* m_notesSection;
  QLabel* m_whatsNew;
  QScrollArea* m_notesScroll;
  QVBoxLayout* m_notesList;
  QWidget* m_progressSection;
  QLabel* m_progressText;
  QProgressBar* m_progressBar;
  QWidget* m_installingSection;
  Spinner* m_spinner;
  QLabel* m_installingText;
  QWidget* m_errorAlert;
  QLabel* m_errorIcon;
  QLabel* m_errorText;
  QWidget* m_packageNote;
  QLabel* m_packageIcon;
  QLabel* m_packageText;
  kit::Button* m_later;
  kit::Button* m_install;
  kit::Button* m_retry;
  QString m_renderedNotes;
  bool m_applyingScheme = false;
};

}  // namespace novaro::shell
