#pragma once

#include <QPointer>
#include <QPushButton>

#include "lib/sync/sync_status_rules.h"
#include "shell/SyncPopup.h"

class QTimer;

namespace novaro {
class Clock;
class Connectivity;
}  // namespace novaro
namespace novaro::i18n {
class Translator;
}
namespace novaro::sync {
class SyncStatusStore;
}

namespace novaro::shell {



// The full-width sync status button of the sidebar: state dot (spinning arrows while
// syncing), label and detail. Refreshes the pending counts when shown and every 10 s
// while shown; opens the status pop-up above itself.
class SyncPill final : public QPushButton {
  Q_OBJECT

 public:
  static constexpr int kRefreshIntervalMs = 10000;

  SyncPill(sync::SyncStatusStore& store, Connectivity& connectivity, const Clock& clock,
           const i18n::Translator& translator, QWidget* parent = nullptr);
  ~SyncPill() override;

  sync::PillState pillState() const { return m_state; }
  SyncPopup* popup() const { return m_popup; }
  void openPopup();
  void setDarkScheme(bool dark);

 protected:
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

 private:
  sync::PillInputs inputs() const;
  void render();

  sync::SyncStatusStore& m_store;
  Connectivity& m_connectivity;
  const Clock& m_clock;
  const i18n::Translator& m_translator;
  QTimer* m_refresh;
  QTimer* m_spin;
  int m_angle = 0;
  bool m_dark = false;
  sync::PillState m_state = sync::PillState::Synced;
  QPointer<SyncPopup> m_popup;
};

}  // namespace novaro::shell
