/*
 * Implements a full-window overlay palette. open() snapshots the entries of every non-null source
 * plus the translated built-in actions, orders them, and shows a panel with a query field. Each
 * text change refilters, rebuilds the rows under category headings, and selects the first result.
 * Running an entry closes the palette and emits navigate with its path. Escape, or a click on the
 * dimmed backdrop, also closes it.
 */
#include "shell/SearchPalette.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QScrollArea>
#include <QStyle>
#include <QVBoxLayout>

#include "i18n/Translator.h"
#include "kit/Input.h"
#include "kit/Theme.h"
#include "shell/SearchEntrySource.h"

namespace novaro::shell {

namespace {

// One result: bold label, optional second line; hovering selects, a click runs it.
class ResultRow final : public QFrame {
 public:
  ResultRow(const PaletteEntry& entry, std::function<void()> onHover, std::function<void()> onClick, QWidget* parent)
      : QFrame(parent), m_onHover(std::move(onHover)), m_onClick(std::move(onClick)) {
    setObjectName(QStringLiteral("paletteResultRow"));
    setProperty("entryId", entry.id);
    setCursor(Qt::PointingHandCursor);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(kit::rem(0.75), kit::rem(0.5), kit::rem(0.75), kit::rem(0.5));
    layout->setSpacing(kit::rem(0.75));
    // The badge shows the label's first character in upper case; an empty label leaves it blank.
    auto* badge = new QLabel(entry.label.left(1).toUpper(), this);
    badge->setObjectName(QStringLiteral("paletteIconLabel"));
    badge->setFixedSize(kit::rem(2), kit::rem(2));
    badge->setAlignment(Qt::AlignCenter);
    layout->addWidget(badge);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(0);
    auto* label = new QLabel(entry.label, this);
    label->setObjectName(QStringLiteral("paletteLabel"));
    texts->addWidget(label);
    if (!entry.description.isEmpty()) {
      auto* description = new QLabel(entry.description, this);
      description->setProperty("kitText", QStringLiteral("muted"));
      texts->addWidget(description);
    }
    layout->addLayout(texts, 1);
    setAccessibleName(entry.description.isEmpty() ? entry.label : entry.label + QStringLiteral(", ") + entry.description);
  }

  // Re-polishing makes style-sheet rules that depend on the selected property take effect at once.
  void setSelected(bool selected) {
    setProperty("selected", selected);
    style()->unpolish(this);
    style()->polish(this);
  }

 protected:
  void enterEvent(QEnterEvent* event) override {
    QFrame::enterEvent(event);
    if (m_onHover) m_onHover();
  }
  void mousePressEvent(QMouseEvent* event) override {
    // Accepting the left press stops it from propagating to parent widgets, so this row receives
    // the matching release.
    if (event->button() == Qt::LeftButton) event->accept();
  }
  void mouseReleaseEvent(QMouseEvent* event) override {
    // Runs only when the left release lands inside the row, so pressing and then dragging off
    // cancels.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && m_onClick) m_onClick();
  }

 private:
  std::function<void()> m_onHover;
  std::function<void()> m_onClick;
};

// Any value outside the listed cases also falls through to the actions heading.
QString headingKey(PaletteCategory category) {
  switch (category) {
    case PaletteCategory::Clients: return QStringLiteral("search.clients");
    case PaletteCategory::Routines: return QStringLiteral("search.routines");
    case PaletteCategory::Actions: break;
  }
  return QStringLiteral("search.actions");
}

}  // namespace

SearchPalette::SearchPalette(const i18n::Translator& translator, QList<const SearchEntrySource*> sources,
                             QWidget* parent)
    : QWidget(parent), m_translator(translator), m_sources(std::move(sources)) {
  setObjectName(QStringLiteral("searchPalette"));
  setAttribute(Qt::WA_StyledBackground, false);
  hide();

  m_panel = new QFrame(this);
  m_panel->setObjectName(QStringLiteral("palettePanel"));
  m_panel->setProperty("kitRole", QStringLiteral("card"));
  auto* layout = new QVBoxLayout(m_panel);
  layout->setContentsMargins(kit::rem(0.5), kit::rem(0.5), kit::rem(0.5), kit::rem(0.5));
  layout->setSpacing(kit::rem(0.5));

  auto* top = new QHBoxLayout;
  m_query = new kit::Input(QString(), kit::Input::Type::Search, m_panel);
  m_query->setObjectName(QStringLiteral("paletteQueryInput"));
  m_escHint = new QLabel(QStringLiteral("ESC"), m_panel);
  m_escHint->setObjectName(QStringLiteral("escHintLabel"));
  m_escHint->setProperty("kitText", QStringLiteral("muted"));
  top->addWidget(m_query, 1);
  top->addWidget(m_escHint);
  layout->addLayout(top);

  m_scroll = new QScrollArea(m_panel);
  m_scroll->setObjectName(QStringLiteral("paletteResultsScrollArea"));
  m_scroll->setWidgetResizable(true);
  m_scroll->setFrameShape(QFrame::NoFrame);
  // Results scroll beyond 24 rem of height.
  m_scroll->setMaximumHeight(kit::rem(24));
  m_scroll->viewport()->setAutoFillBackground(false);
  layout->addWidget(m_scroll);
  m_empty = new QLabel(m_panel);
  m_empty->setObjectName(QStringLiteral("noResultsLabel"));
  m_empty->setProperty("kitText", QStringLiteral("secondary"));
  m_empty->setAlignment(Qt::AlignCenter);
  m_empty->setMinimumHeight(kit::rem(4));
  layout->addWidget(m_empty);

  // The filter intercepts Escape, the arrows, Return and Tab before the field handles them.
  m_query->lineEdit()->installEventFilter(this);
  connect(m_query->lineEdit(), &QLineEdit::textChanged, this, &SearchPalette::refilter);
  connect(&m_translator, &i18n::Translator::languageChanged, this, &SearchPalette::retranslate);
  retranslate();
}

void SearchPalette::retranslate() {
  setAccessibleName(m_translator.t(QStringLiteral("common.search")));
  m_panel->setAccessibleName(accessibleName());
  m_query->lineEdit()->setPlaceholderText(m_translator.t(QStringLiteral("search.placeholder")));
  m_query->lineEdit()->setAccessibleName(accessibleName());
  m_query->setClearLabel(m_translator.t(QStringLiteral("common.clearField")));
  m_empty->setText(m_translator.t(QStringLiteral("search.noResults")));
  // Refilters only while shown, so the headings pick up the new language.
  if (isVisible()) refilter();
}

void SearchPalette::open() {
  QList<PaletteEntry> entries;
  for (const auto* source : m_sources)
    if (source) entries += source->paletteEntries();
  entries += paletteActions([this](const QString& key) { return m_translator.t(key); });
  // Later store changes appear only on the next open().
  m_entries = orderedPaletteEntries(entries);
  place();
  show();
  raise();
  {
    // Blocking signals stops the clear from triggering refilter; refilter then runs exactly once,
    // explicitly.
    const QSignalBlocker block(m_query->lineEdit());
    m_query->lineEdit()->clear();
  }
  refilter();
  m_query->lineEdit()->setFocus(Qt::PopupFocusReason);
}

void SearchPalette::close() {
  hide();
  m_entries.clear();
  m_results.clear();
}

void SearchPalette::refilter() {
  m_results = filterPaletteEntries(m_entries, m_query->lineEdit()->text());
  rebuildRows();
  // An empty result list leaves nothing selected, so Return does nothing.
  select(m_results.isEmpty() ? std::nullopt : std::optional<int>(0));
}

void SearchPalette::rebuildRows() {
  if (m_list) {
    m_list->hide();
    m_list->deleteLater();
  }
  m_rows.clear();
  m_list = new QWidget;
  m_list->setObjectName(QStringLiteral("paletteResultsList"));
  m_list->setAutoFillBackground(false);
  auto* layout = new QVBoxLayout(m_list);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(2);
  std::optional<PaletteCategory> group;
  for (int i = 0; i < m_results.size(); ++i) {
    const auto& entry = m_results[i];
    // A heading is added each time the category changes. Results of Clients, Clients, Routines
    // give two headings; a category split by another would get its heading twice.
    if (group != entry.category) {
      group = entry.category;
      auto* heading = new QLabel(m_translator.t(headingKey(entry.category)), m_list);
      heading->setObjectName(QStringLiteral("paletteGroupHeadingLabel"));
      heading->setProperty("kitText", QStringLiteral("muted"));
      heading->setContentsMargins(kit::rem(0.75), kit::rem(0.5), 0, kit::rem(0.25));
      layout->addWidget(heading);
    }
    // Each row captures its index i, which matches its position in both m_results and m_rows.
    auto* row = new ResultRow(entry, [this, i] { select(i); }, [this, i] { runAt(i); }, m_list);
    m_rows.append(row);
    layout->addWidget(row);
  }
  layout->addStretch(1);
  // takeWidget releases the old list so setWidget does not delete it on the spot; the deleteLater
  // above disposes of it.
  m_scroll->takeWidget();
  m_scroll->setWidget(m_list);
  m_scroll->setVisible(!m_results.isEmpty());
  m_empty->setVisible(m_results.isEmpty());
  m_panel->adjustSize();
  place();
}

void SearchPalette::select(std::optional<int> index) {
  // Both bounds checks against m_rows guard against an index left over from an older result list.
  if (m_selected && *m_selected < m_rows.size()) static_cast<ResultRow*>(m_rows[*m_selected])->setSelected(false);
  m_selected = index;
  if (m_selected && *m_selected < m_rows.size()) {
    auto* row = static_cast<ResultRow*>(m_rows[*m_selected]);
    row->setSelected(true);
    // Scrolls so the selected row stays visible with half a rem of vertical margin.
    m_scroll->ensureWidgetVisible(row, 0, kit::rem(0.5));
  }
}

void SearchPalette::runAt(int index) {
  if (index < 0 || index >= m_results.size()) return;
  // The path is copied before close() clears m_results, which would otherwise leave the reference
  // dangling.
  const QString path = m_results[index].path;
  close();
  Q_EMIT navigate(path);
}

void SearchPalette::runSelected() {
  if (m_selected) runAt(*m_selected);
}

bool SearchPalette::eventFilter(QObject* watched, QEvent* event) {
  if (watched == m_query->lineEdit() && event->type() == QEvent::KeyPress && isVisible()) {
    const auto* key = static_cast<QKeyEvent*>(event);
    switch (key->key()) {
      case Qt::Key_Escape:
        close();
        return true;
      case Qt::Key_Down:
        select(paletteSelectionAfterDown(m_selected, static_cast<int>(m_results.size())));
        return true;
      case Qt::Key_Up:
        select(paletteSelectionAfterUp(m_selected, static_cast<int>(m_results.size())));
        return true;
      case Qt::Key_Return:
      case Qt::Key_Enter:
        runSelected();
        return true;
      case Qt::Key_Tab:
      case Qt::Key_Backtab:
        return true;  // the focus stays in the dialog's one field
      default:
        break;
    }
  }
  return QWidget::eventFilter(watched, event);
}

void SearchPalette::paintEvent(QPaintEvent*) {
  // The dimmed backdrop.
  QPainter p(this);
  // An alpha of 110 out of 255 dims the window behind the panel.
  p.fillRect(rect(), QColor(0, 0, 0, 110));
}

void SearchPalette::mousePressEvent(QMouseEvent* event) {
  // A press outside the panel's geometry closes the palette.
  if (!m_panel->geometry().contains(event->position().toPoint())) {
    close();
    event->accept();
    return;
  }
  QWidget::mousePressEvent(event);
}

void SearchPalette::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  place();
}

void SearchPalette::place() {
  if (parentWidget()) setGeometry(parentWidget()->rect());
  // The panel is 4 rem narrower than the palette, clamped between 16 and 36 rem. A 30 rem window
  // gives 26 rem, a 50 rem window gives 36, and a 12 rem window still gets 16.
  const int width = std::min(kit::rem(36), std::max(kit::rem(16), this->width() - kit::rem(4)));
  m_panel->setFixedWidth(width);
  m_panel->adjustSize();
  // Centred horizontally, with its top edge one eighth of the way down.
  m_panel->move((this->width() - width) / 2, this->height() / 8);
}

}  // namespace novaro::shell
