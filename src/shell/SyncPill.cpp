/*
 * Shows the sync state as a button. render turns the store's state, connectivity and the clock
 * into pill inputs, takes the state, text and accessible name from the shared rules, and starts or
 * stops the spin timer. The refresh timer asks the store to recount pending work only while the
 * button is shown. The button lazily creates its pop-up and deletes it with itself.
 */
#include "shell/SyncPill.h"

#include <QPainter>
#include <QTimer>

#include "i18n/Translator.h"
#include "kit/Theme.h"
#include "lib/sync/SyncStatusStore.h"
#include "lib/util/Clock.h"
#include "lib/util/Connectivity.h"
#include "shell/SyncPopup.h"
#include "kit/frame_icons.h"

namespace novaro::shell {

SyncPill::SyncPill(sync::SyncStatusStore& store, Connectivity& connectivity, const Clock& clock,
                   const i18n::Translator& translator, QWidget* parent)
    : QPushButton(parent), m_store(store), m_connectivity(connectivity), m_clock(clock), m_translator(translator),
      m_refresh(new QTimer(this)), m_spin(new QTimer(this)) {
  setObjectName(QStringLiteral("syncPillButton"));
  setCursor(Qt::PointingHandCursor);
  setMinimumHeight(kit::rem(2.5));
  m_refresh->setInterval(kRefreshIntervalMs);
  connect(m_refresh, &QTimer::timeout, this, [this] { m_store.refreshPending(); });
  m_spin->setInterval(50);
  connect(m_spin, &QTimer::timeout, this, [this] {
    // Twenty degrees every 50 ms is a full turn in 18 ticks, 0.9 s.
    m_angle = (m_angle + 20) % 360;
    update();
  });
  connect(&m_store, &sync::SyncStatusStore::changed, this, &SyncPill::render);
  connect(&m_connectivity, &Connectivity::onlineChanged, this, &SyncPill::render);
  connect(&m_translator, &i18n::Translator::languageChanged, this, &SyncPill::render);
  connect(this, &QPushButton::clicked, this, &SyncPill::openPopup);
  // Rendering once here sets the text and state before any signal arrives.
  render();
}

// m_popup is a QPointer, so if the pop-up is already gone this deletes null, which does nothing.
SyncPill::~SyncPill() { delete m_popup.data(); }

void SyncPill::setDarkScheme(bool dark) {
  m_dark = dark;
  update();
}

sync::PillInputs SyncPill::inputs() const {
  const auto& s = m_store.state();
  sync::PillInputs in;
  in.deadLettered = static_cast<qsizetype>(s.deadLettered.size());
  in.online = m_connectivity.isOnline();
  in.failures = s.failures.size();
  in.syncing = s.isSyncing;
  in.pendingTotal = sync::pendingTotal(s.pendingCounts);
  in.pendingUnknown = s.pendingUnknown;
  in.lastSyncAt = s.lastSyncAt;
  in.nowMs = m_clock.nowMs();
  return in;
}

void SyncPill::render() {
  const sync::StatusTranslate tr = [this](const QString& key, const QVariantMap& values) {
    return m_translator.t(key, values);
  };
  const auto in = inputs();
  m_state = sync::pillState(in);
  // Room on the left for the state mark.
  setText(sync::pillText(in, tr));
  setAccessibleName(sync::pillAccessibleName(in, tr));
  setToolTip(text());
  setProperty("pillState", sync::pillStateName(m_state));
  if (m_state == sync::PillState::Syncing) {
    if (!m_spin->isActive()) m_spin->start();
  } else {
    // Leaving the syncing state resets the angle, so the next spin starts from zero.
    m_spin->stop();
    m_angle = 0;
  }
  update();
}

void SyncPill::openPopup() {
  // Made on the first click and reused after that; if the pop-up is deleted the QPointer clears,
  // and a fresh one is made.
  if (!m_popup) m_popup = new SyncPopup(m_store, m_connectivity, m_clock, m_translator, this);
  m_popup->showAbove(this);
}

void SyncPill::showEvent(QShowEvent* event) {
  QPushButton::showEvent(event);
  // The counts are refreshed at once on show instead of after the first 10 s interval.
  m_store.refreshPending();
  m_refresh->start();
}

void SyncPill::hideEvent(QHideEvent* event) {
  QPushButton::hideEvent(event);
  m_refresh->stop();
}

void SyncPill::paintEvent(QPaintEvent* event) {
  QPushButton::paintEvent(event);
  const auto& t = kit::Theme(m_dark).tokens();
  QColor mark;
  switch (m_state) {
    case sync::PillState::Attention: mark = QColor::fromString(t.danger); break;
    case sync::PillState::Offline: mark = QColor::fromString(t.textMuted); break;
    case sync::PillState::Syncing: mark = QColor::fromString(t.primary); break;
    case sync::PillState::Pending: mark = QColor::fromString(t.warning); break;
    case sync::PillState::Synced: mark = QColor::fromString(t.success); break;
  }
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  // The mark is centred one rem plus one pixel from the left edge, halfway down the button.
  const QPointF centre(kit::rem(1) + 1, height() / 2.0);
  if (m_state == sync::PillState::Syncing) {
    p.translate(centre);
    p.rotate(m_angle);
    // After the translate and rotate, the 14 px icon drawn at (-7, -7) spins about its own middle.
    p.drawPixmap(QPointF(-7, -7), kit::frameIcon(kit::FrameIcon::Sync, mark, 14).pixmap(14, 14));
  } else {
    p.setPen(Qt::NoPen);
    p.setBrush(mark);
    p.drawEllipse(centre, 4, 4);
  }
}

}  // namespace novaro::shell
