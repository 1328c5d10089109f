#pragma once

#include <QCoro/QCoroTask>
#include <QFrame>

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

class QVBoxLayout;

namespace novaro::shell {

// What the sync pill opens: the last sync, offline and failure notes, the refused
// changes with retry and an inline discard confirmation, what waits per table, and
// "Sync now". Closed by Escape or a click outside it.
class SyncPopup final : public QFrame {
  Q_OBJECT

 public:
  SyncPopup(sync::SyncStatusStore& store, Connectivity& connectivity, const Clock& clock,
            const i18n::Translator& translator, QWidget* anchor);

  // Opens it just above `anchor`, left edges aligned.
  void showAbove(QWidget* anchor);
  // The row whose discard is being confirmed ("table/rowId"), empty when none.
  QString confirming() const { return m_confirming; }

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  void render();
  void run(QCoro::Task<void> task);
  QString tr(const QString& key, const QVariantMap& values = {}) const;

  sync::SyncStatusStore& m_store;
  Connectivity& m_connectivity;
  const Clock& m_clock;
  const i18n::Translator& m_translator;
  QVBoxLayout* m_layout;
  QWidget* m_body = nullptr;
  QString m_confirming;
  int m_bottom = -1;  // where the card's lower edge stands, just above its anchor
};

}  // namespace novaro::shell
