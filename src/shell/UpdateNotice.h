#pragma once

#include <QObject>
#include <QPointer>
#include <functional>

class QWidget;

namespace novaro::i18n {
class Translator;
}

namespace novaro::shell {

class UpdateClient;
class UpdateController;
class UpdateDialog;

// One window's update offer: asks the feed once, when the signed-in frame it belongs to is
// first shown, and opens the dialog in that window when a newer release exists. It is a child
// of the frame, so a frame that goes away (sign-out, window closed) before the answer shows
// nothing and takes an open dialog with it.
class UpdateNotice final : public QObject {
  Q_OBJECT

 public:
  // `stillWanted` is asked once more when the answer arrives (e.g. "still signed in").
  UpdateNotice(UpdateClient& client, i18n::Translator& translator, QWidget* frame,
               std::function<bool()> stillWanted = {});
  ~UpdateNotice() override;

  UpdateController& controller() const { return *m_controller; }
  // Built when an offer first opens it.
  UpdateDialog* dialog() const;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void start();
  void followState();

  i18n::Translator& m_translator;
  QWidget* m_frame;
  std::function<bool()> m_stillWanted;
  UpdateController* m_controller;
  QPointer<UpdateDialog> m_dialog;
  bool m_started = false;
};

}  // namespace novaro::shell
