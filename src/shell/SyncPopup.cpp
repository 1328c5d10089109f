/*
 * Shows the sync state held by a status store as a pop-up card that stands just above the widget
 * that opened it. Each call to render throws away the whole body and rebuilds it from the store's
 * state, the connectivity flag and the clock, so no widget outlives one rendering. Store changes
 * rebuild the card only while it is visible, connectivity changes rebuild it even when hidden, and
 * showAbove rebuilds it before placing it. Buttons start store coroutines detached through run. A
 * discard first records its row in m_confirming and rerenders to ask, while m_bottom and
 * resizeEvent keep the lower edge fixed as the height changes.
 */
#include "shell/SyncPopup.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <QScreen>
#include <QVBoxLayout>

#include "i18n/Translator.h"
#include "kit/Button.h"
#include "kit/Theme.h"
#include "lib/sync/SyncStatusStore.h"
#include "lib/sync/sync_status_rules.h"
#include "lib/util/Clock.h"
#include "lib/util/Connectivity.h"
#include "lib/util/Detached.h"
#include "lib/util/Logging.h"

namespace novaro::shell {

namespace {

// Builds a wrapping label. The kitText property carries its style kind, such as "title", "muted"
// or "error", and the object name lets the label be found by name.
QLabel* textLabel(const QString& text, const char* kind, const char* name, QWidget* parent) {
  auto* label = new QLabel(text, parent);
  label->setWordWrap(true);
  label->setProperty("kitText", QString::fromLatin1(kind));
  label->setObjectName(QString::fromLatin1(name));
  return label;
}

// A small kit button with an object name, used for every action in the card.
kit::Button* smallButton(const QString& text, kit::Button::Variant variant, const char* name, QWidget* parent) {
  auto* button = new kit::Button(text, variant, kit::Button::Size::Sm, parent);
  button->setObjectName(QString::fromLatin1(name));
  return button;
}

}  // namespace

// The Qt::Popup flag makes the card a top-level pop-up that Qt closes when the user clicks outside
// it.
SyncPopup::SyncPopup(sync::SyncStatusStore& store, Connectivity& connectivity, const Clock& clock,
                     const i18n::Translator& translator, QWidget* anchor)
    : QFrame(anchor, Qt::Popup), m_store(store), m_connectivity(connectivity), m_clock(clock),
      m_translator(translator), m_layout(new QVBoxLayout(this)) {
  setObjectName(QStringLiteral("syncPopup"));
  setProperty("kitRole", QStringLiteral("card"));
  // A fixed width lets word-wrapped labels settle on one height for a given text.
  setFixedWidth(kit::rem(22));
  m_layout->setContentsMargins(kit::rem(1), kit::rem(1), kit::rem(1), kit::rem(1));
  // A pull reports every page: a hidden pop-up waits until it is shown again.
  connect(&m_store, &sync::SyncStatusStore::changed, this, [this] {
    if (isVisible()) render();
  });
  // Connectivity changes rebuild even a hidden card, because being offline both adds a note and
  // disables the action buttons.
  connect(&m_connectivity, &Connectivity::onlineChanged, this, &SyncPopup::render);
  // Renders once so the card has a body before it is first shown.
  render();
}

// Looks up every text through the injected translator with named placeholders, e.g. "when" in the
// last-sync line.
QString SyncPopup::tr(const QString& key, const QVariantMap& values) const { return m_translator.t(key, values); }

void SyncPopup::showAbove(QWidget* anchor) {
  // Opening drops any pending discard question, so a reopened card never starts with a
  // confirmation showing.
  m_confirming.clear();
  render();
  // Renders and sizes the card before placing it, so that height() below is the new card's height.
  adjustSize();
  const QPoint topLeft = anchor->mapToGlobal(QPoint(0, 0));
  // Remembered so resizeEvent can keep the lower edge here. For example, if the anchor's top is at
  // 900 and half a rem is 8 pixels, the edge stands at 892 and a 300-pixel card goes to y 592. A
  // card taller than the space above is clamped to y 0.
  m_bottom = topLeft.y() - kit::rem(0.5);
  move(topLeft.x(), std::max(0, m_bottom - height()));
  show();
  setAccessibleName(tr(QStringLiteral("coachDesktop.sync.title")));
}

// m_bottom stays -1 until the first showAbove, so a resize before then leaves the position alone.
void SyncPopup::resizeEvent(QResizeEvent* event) {
  QFrame::resizeEvent(event);
  // Growing or shrinking, the card stays standing on its anchor.
  if (isVisible() && m_bottom >= 0) move(x(), std::max(0, m_bottom - height()));
}

void SyncPopup::keyPressEvent(QKeyEvent* event) {
  // Escape closes the card and is accepted so that it does not reach the widget behind it.
  if (event->key() == Qt::Key_Escape) {
    close();
    event->accept();
    return;
  }
  QFrame::keyPressEvent(event);
}

// The store keeps the failure as its error text, which this pop-up shows.
void SyncPopup::run(QCoro::Task<void> task) { util::startDetached(std::move(task), log::sync()); }

// The body is rebuilt from scratch on every call. State that must survive a render, such as the
// row awaiting discard confirmation, therefore lives in members rather than in widgets.
void SyncPopup::render() {
  // A button of the old body may be mid-click: take it out now, free it later.
  if (m_body) {
    m_body->hide();
    // Detaching the old body from this frame takes it out of the layout right away, so the new
    // body takes its place in the same pass.
    m_body->setParent(nullptr);
    m_body->deleteLater();
  }
  m_body = new QWidget(this);
  auto* body = new QVBoxLayout(m_body);
  body->setContentsMargins(0, 0, 0, 0);
  body->setSpacing(kit::rem(0.5));
  m_layout->addWidget(m_body);

  const auto& s = m_store.state();
  const bool online = m_connectivity.isOnline();
  // While offline or mid-sync, busy disables "Sync now", per-row retry and "retry all"; discard
  // stays available.
  const bool busy = !online || s.isSyncing;
  // Adapter that lets the sync rule helpers translate through this card's tr.
  const sync::StatusTranslate st = [this](const QString& key, const QVariantMap& values) { return tr(key, values); };

  body->addWidget(textLabel(tr(QStringLiteral("coachDesktop.sync.title")), "title", "syncPopupTitleLabel", m_body));
  const QString when = sync::relativeSyncTime(s.lastSyncAt, m_clock.nowMs(), st);
  body->addWidget(textLabel(tr(QStringLiteral("coachDesktop.sync.lastSync"), {{QStringLiteral("when"), when}}),
                            "secondary", "lastSyncLabel", m_body));
  // The offline note takes the place of the failure note, so lastError is not shown while offline.
  if (!online) {
    body->addWidget(textLabel(tr(QStringLiteral("coachDesktop.sync.offlineNote")), "secondary", "offlineNoteLabel",
                              m_body));
  } else if (s.lastError) {
    body->addWidget(textLabel(tr(QStringLiteral("coachDesktop.sync.failed")), "error", "syncFailedLabel", m_body));
  }

  // Dead-lettered rows and ordinary failures come back as one list, and each item keeps its
  // deadLettered flag.
  const auto items = sync::combinedFailures(s.deadLettered, s.failures);
  if (!items.empty()) {
    body->addWidget(textLabel(tr(QStringLiteral("coachDesktop.sync.failures.title")), "title", "failuresTitleLabel",
                              m_body));
    body->addWidget(textLabel(tr(QStringLiteral("coachDesktop.sync.failures.hint")), "muted", "failuresHintLabel",
                              m_body));
    for (const auto& item : items) {
      // Identifies a row as "table/rowId", e.g. "clients/42", which is the same form stored in
      // m_confirming.
      const QString key = item.table + QLatin1Char('/') + item.rowId;
      auto* row = new QFrame(m_body);
      row->setObjectName(QStringLiteral("failureItem"));
      row->setProperty("rowKey", key);
      auto* rowLayout = new QVBoxLayout(row);
      rowLayout->setContentsMargins(0, kit::rem(0.25), 0, kit::rem(0.25));
      rowLayout->addWidget(textLabel(tr(QStringLiteral("coachDesktop.sync.table.") + item.table), "body",
                                     "failureTableLabel", row));
      rowLayout->addWidget(textLabel(tr(sync::failureReasonKey(item)), "muted", "failureReasonLabel", row));
      if (item.deadLettered)
        rowLayout->addWidget(textLabel(tr(QStringLiteral("coachDesktop.sync.failures.gaveUp")), "muted",
                                       "failureGaveUpLabel", row));
      auto* buttons = new QHBoxLayout;
      buttons->setSpacing(kit::rem(0.5));
      // Copied out because the lambdas below outlive this loop iteration and its item.
      const QString table = item.table, rowId = item.rowId;
      // Only the row whose key matches m_confirming shows the confirmation. Since m_confirming
      // holds one key, at most one row asks at a time.
      if (m_confirming == key) {
        rowLayout->addWidget(textLabel(tr(QStringLiteral("coachDesktop.sync.failures.discardConfirm")), "body",
                                       "discardConfirmLabel", row));
        auto* yes = smallButton(tr(QStringLiteral("coachDesktop.sync.failures.discardConfirmAction")),
                                kit::Button::Variant::Danger, "discardConfirmButton", row);
        auto* keep = smallButton(tr(QStringLiteral("coachDesktop.sync.failures.keep")), kit::Button::Variant::Outline,
                                 "keepButton", row);
        // Clears the question before starting the discard, then rerenders so the confirm buttons
        // disappear at once without waiting for the store.
        connect(yes, &QPushButton::clicked, this, [this, table, rowId] {
          m_confirming.clear();
          run(m_store.discardFailure(table, rowId));
          render();
        });
        // Keep only drops the question; nothing reaches the store.
        connect(keep, &QPushButton::clicked, this, [this] {
          m_confirming.clear();
          render();
        });
        buttons->addWidget(yes);
        buttons->addWidget(keep);
      } else {
        // Only dead-lettered rows get their own retry button; other failures are retried through
        // "retry all" below.
        if (item.deadLettered) {
          auto* retry = smallButton(tr(QStringLiteral("coachDesktop.sync.failures.retryRow")),
                                    kit::Button::Variant::Outline, "retryRowButton", row);
          retry->setEnabled(!busy);
          connect(retry, &QPushButton::clicked, this,
                  [this, table, rowId] { run(m_store.retryFailure(table, rowId)); });
          buttons->addWidget(retry);
        }
        auto* discard = smallButton(tr(QStringLiteral("coachDesktop.sync.failures.discard")),
                                    kit::Button::Variant::DangerGhost, "discardButton", row);
        // The first click only asks: it records the row and rerenders to show the confirmation.
        connect(discard, &QPushButton::clicked, this, [this, key] {
          m_confirming = key;
          render();
        });
        buttons->addWidget(discard);
      }
      buttons->addStretch(1);
      rowLayout->addLayout(buttons);
      body->addWidget(row);
    }
    // The store's action error is shown under the failure list here, or on its own further down
    // when there are no failures.
    if (s.error) body->addWidget(textLabel(*s.error, "error", "syncActionErrorLabel", m_body));
    auto* retryAll = smallButton(tr(QStringLiteral("coachDesktop.sync.failures.retry")), kit::Button::Variant::Outline,
                                 "retryAllButton", m_body);
    retryAll->setEnabled(!busy);
    connect(retryAll, &QPushButton::clicked, this, [this] { run(m_store.retryFailures()); });
    body->addWidget(retryAll, 0, Qt::AlignLeft);
  } else if (s.error) {
    body->addWidget(textLabel(*s.error, "error", "syncActionErrorLabel", m_body));
  }

  // When pending counts are unknown, a note replaces both the per-table list and the "all saved"
  // line.
  if (s.pendingUnknown) {
    body->addWidget(textLabel(tr(QStringLiteral("coachDesktop.sync.unknownNote")), "secondary", "unknownNoteLabel",
                              m_body));
  } else {
    // An empty result means nothing is waiting, which the card shows as all saved.
    const auto lines = sync::waitingLines(s.pendingCounts);
    if (lines.empty()) {
      body->addWidget(textLabel(tr(QStringLiteral("coachDesktop.sync.allSaved")), "secondary", "allSavedLabel",
                                m_body));
    } else {
      body->addWidget(textLabel(tr(QStringLiteral("coachDesktop.sync.waiting")), "title", "waitingTitleLabel", m_body));
      for (const auto& [table, count] : lines) {
        auto* line = new QWidget(m_body);
        line->setObjectName(QStringLiteral("waitingLine"));
        auto* lineLayout = new QHBoxLayout(line);
        lineLayout->setContentsMargins(0, 0, 0, 0);
        lineLayout->addWidget(textLabel(tr(QStringLiteral("coachDesktop.sync.table.") + table), "body",
                                        "waitingTableLabel", line),
                              1);
        lineLayout->addWidget(textLabel(QString::number(count), "body", "waitingCountLabel", line));
        body->addWidget(line);
      }
    }
  }

  // Pull progress shows only during a sync that reports tables, so a finished pull leaves no
  // section.
  if (s.isSyncing && !s.pulling.isEmpty()) {
    body->addWidget(textLabel(tr(QStringLiteral("coachDesktop.sync.pull.title")), "title", "pullTitleLabel", m_body));
    for (const sync::TableProgress& table : s.pulling) {
      auto* line = new QWidget(m_body);
      line->setObjectName(QStringLiteral("pullLine"));
      line->setProperty("table", table.table);
      auto* lineLayout = new QVBoxLayout(line);
      lineLayout->setContentsMargins(0, 0, 0, 0);
      lineLayout->setSpacing(kit::rem(0.25));
      auto* top = new QHBoxLayout;
      top->addWidget(textLabel(tr(QStringLiteral("coachDesktop.sync.table.") + table.table), "body", "pullTableLabel",
                               line),
                     1);
      top->addWidget(textLabel(sync::pullCountText(table, m_translator.locale(), st), "secondary", "pullCountLabel",
                               line));
      lineLayout->addLayout(top);
      // A table whose progress cannot be expressed as a fraction gets its count text but no bar.
      if (const auto permille = sync::pullPermille(table)) {
        auto* bar = new QProgressBar(line);
        bar->setObjectName(QStringLiteral("pullProgressBar"));
        // The bar counts in thousandths, e.g. a permille of 375 fills it to 37.5 percent.
        bar->setRange(0, 1000);
        bar->setValue(*permille);
        bar->setTextVisible(false);
        bar->setFixedHeight(kit::rem(0.375));
        bar->setAccessibleName(tr(QStringLiteral("coachDesktop.sync.table.") + table.table));
        lineLayout->addWidget(bar);
      }
      body->addWidget(line);
    }
  }

  // "Sync now" is added on every render, after all other sections.
  auto* syncNow = smallButton(tr(QStringLiteral("coachDesktop.sync.syncNow")), kit::Button::Variant::Primary,
                              "syncNowButton", m_body);
  syncNow->setEnabled(!busy);
  connect(syncNow, &QPushButton::clicked, this, [this] { run(m_store.syncNow()); });
  body->addWidget(syncNow);
  if (isVisible()) {
    // A layout shows a new child only on a later turn of the event loop; until then the size
    // would leave the body out and the card would shrink to its margins.
    m_body->show();
    adjustSize();
  }
}

}  // namespace novaro::shell
