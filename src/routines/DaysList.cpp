/*
 * Shows the builder's working days as a list. DaysListModel reads each row from the builder's copy
 * on every data call and caches only the row count, which reload refreshes inside a model reset.
 * DaysDelegate paints each row: a grip and a trash icon on hover, and the label elided before a
 * pill with the exercise count. DaysListView joins them. It pushes current-row changes into the
 * builder's selection and turns clicks on the trash square into deleteRequested. Row drags and
 * Alt+Up/Down become builder moves, and Delete also emits deleteRequested. After the builder
 * changes, reload must be called so the cached count and the current row follow it.
 */
#include "routines/DaysList.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>

#include "i18n/Translator.h"
#include "kit/Icons.h"
#include "kit/Theme.h"

namespace novaro::routines {

namespace {

// Every row gets this height from sizeHint, which is what lets the view use setUniformItemSizes.
constexpr int kRowHeight = 48;
constexpr int kIcon = 16;

}  // namespace

DaysListModel::DaysListModel(const BuilderModel& model, const i18n::Translator& translator, QObject* parent)
    : QAbstractListModel(parent), m_model(model), m_translator(translator) {
  // Only the count is cached, and rowCount serves it, so it stays stale after days are added or
  // removed until reload runs.
  m_rows = static_cast<int>(m_model.copy().days.size());
}

int DaysListModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : m_rows; }

QVariant DaysListModel::data(const QModelIndex& index, int role) const {
  const auto& days = m_model.copy().days;
  // The row is also checked against the live days, since the cached count can lag behind the
  // builder until reload.
  if (!index.isValid() || index.row() >= days.size()) return {};
  const WorkingDay& day = days.at(index.row());
  const i18n::Translator& tr = m_translator;
  const auto label = [&] {
    // The label is built only for the roles that show text, so CountRole skips translation. The
    // numbered fallback is one-based: row 0 passes n = 1.
    return formatDayLabel(day.name, day.weekday, weekdayLabelsFrom([&tr](const QString& key) { return tr.t(key); }),
                          tr.t(QStringLiteral("routine.dayNumber"), {{QStringLiteral("n"), index.row() + 1}}));
  };
  switch (role) {
    case Qt::DisplayRole:
      return label();
    case Qt::AccessibleTextRole:
      // Screen readers hear the label and the exercise count, e.g. a day with four exercises reads
      // as its label followed by ", 4".
      return QString(label() + QStringLiteral(", ") + QString::number(day.exercises.size()));
    case CountRole:
      return static_cast<int>(day.exercises.size());
    default:
      return {};
  }
}

void DaysListModel::reload() {
  // A reset, not row insert/remove signals: the view drops every index and rebuilds from the new
  // count.
  beginResetModel();
  m_rows = static_cast<int>(m_model.copy().days.size());
  endResetModel();
}

QSize DaysDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const {
  return {option.rect.width(), kRowHeight};
}

QRect DaysDelegate::deleteRect(const QRect& row) {
  // A 24×24 square 10px in from the right edge, centred vertically. The view hit-tests presses
  // against this same rect, so painting and clicking stay aligned only while both use it.
  return QRect(row.right() - 10 - 24, row.center().y() - 12, 24, 24);
}

// A 12×16 area 6px in from the left that holds the grip dots.
QRect DaysDelegate::handleRect(const QRect& row) { return QRect(row.left() + 6, row.center().y() - 8, 12, 16); }

void DaysDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const {
  // Painting without a widget uses the light theme.
  const kit::Theme theme = option.widget ? kit::Theme::of(*option.widget) : kit::Theme::light();
  painter->save();
  painter->setRenderHint(QPainter::Antialiasing);
  const bool selected = option.state & QStyle::State_Selected;
  const bool hover = option.state & QStyle::State_MouseOver;
  // A 2px inset keeps the backgrounds of neighbouring rows apart.
  const QRectF box = QRectF(option.rect).adjusted(2, 2, -2, -2);
  if (selected) {
    painter->setPen(Qt::NoPen);
    painter->setBrush(kit::Theme::mix(theme.color(u"--color-surface"), theme.color(u"--color-primary"), 0.14));
    painter->drawRoundedRect(box, 8, 8);
  } else if (hover) {
    painter->setPen(Qt::NoPen);
    painter->setBrush(theme.color(u"--color-surface-hover"));
    painter->drawRoundedRect(box, 8, 8);
  }
  if (option.state & QStyle::State_HasFocus) {
    painter->setPen(QPen(theme.color(u"--color-primary"), 2));
    painter->setBrush(Qt::NoBrush);
    // The focus ring sits 1px inside the fill with a 1px smaller radius, so the two curves stay
    // concentric.
    painter->drawRoundedRect(box.adjusted(1, 1, -1, -1), 7, 7);
  }
  const QColor muted = theme.color(u"--color-text-secondary");
  if (hover || selected) {
    // Grip: two columns of three dots.
    painter->setPen(Qt::NoPen);
    painter->setBrush(muted);
    const QRect grip = handleRect(option.rect);
    for (int c = 0; c < 2; ++c)
      for (int r = 0; r < 3; ++r) painter->drawEllipse(QPointF(grip.left() + 3 + c * 6, grip.top() + 3 + r * 5), 1.5, 1.5);
  }
  const int count = index.data(DaysListModel::CountRole).toInt();
  // The text starts after the 24px grip column. On hover it leaves 44px on the right for the trash
  // square (10 + 24 plus a gap), otherwise 12px.
  QRect textRect = option.rect.adjusted(24, 0, -(hover ? 44 : 12), 0);
  const QString countText = QString::number(count);
  QFont bold = option.font;
  bold.setWeight(selected ? QFont::DemiBold : QFont::Medium);
  painter->setFont(bold);
  const QFontMetrics fm(bold);
  // Pill width is the count's advance plus 14px of padding; e.g. a count text 14px wide gives a
  // 28px pill.
  const int countWidth = fm.horizontalAdvance(countText) + 14;
  const QRect countRect(textRect.right() - countWidth, option.rect.center().y() - 10, countWidth, 20);
  // The pill is right-aligned in the text area and the label ends 6px before it, so both shift
  // left when the trash icon shows.
  textRect.setRight(countRect.left() - 6);
  painter->setPen(selected ? theme.color(u"--color-primary-text") : theme.color(u"--color-text"));
  painter->drawText(textRect, Qt::AlignVCenter | Qt::AlignLeft,
                    fm.elidedText(index.data(Qt::DisplayRole).toString(), Qt::ElideRight, textRect.width()));
  painter->setPen(Qt::NoPen);
  painter->setBrush(theme.color(u"--color-surface-hover"));
  painter->drawRoundedRect(countRect, 10, 10);
  painter->setPen(muted);
  painter->drawText(countRect, Qt::AlignCenter, countText);
  if (hover) {
    kit::Icons::icon(u"trash-2", theme.color(u"--color-danger"))
        .paint(painter, deleteRect(option.rect).adjusted(4, 4, -4, -4));
  }
  painter->restore();
}

DaysListView::DaysListView(BuilderModel& model, const i18n::Translator& translator, QWidget* parent)
    : QListView(parent), m_builder(model), m_model(new DaysListModel(model, translator, this)) {
  setObjectName(QStringLiteral("daysListView"));
  setModel(m_model);
  setItemDelegate(new DaysDelegate(this));
  setSelectionMode(QAbstractItemView::SingleSelection);
  setMouseTracking(true);
  setFrameShape(QFrame::NoFrame);
  setUniformItemSizes(true);
  setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
  viewport()->setAttribute(Qt::WA_Hover);
  // Restoring the builder's selection echoes back here as a no-op.
  connect(selectionModel(), &QItemSelectionModel::currentChanged, this, [this](const QModelIndex& current) {
    if (current.isValid()) m_builder.selectDay(current.row());
  });
  // The first reload also makes the builder's selected day current and scrolls to it.
  reload();
}

void DaysListView::reload() {
  m_model->reload();
  const int selected = m_builder.selectedDay();
  // A selection outside the rows, such as a negative index, leaves the current index untouched.
  if (selected >= 0 && selected < m_model->rowCount()) {
    const QModelIndex index = m_model->index(selected);
    setCurrentIndex(index);
    scrollTo(index);
  }
}

void DaysListView::mousePressEvent(QMouseEvent* event) {
  const QModelIndex index = indexAt(event->position().toPoint());
  // Every press clears drag state left over from an earlier gesture.
  m_dragging = false;
  m_pressRow.reset();
  if (index.isValid() && event->button() == Qt::LeftButton) {
    // The trash square is tested before QListView sees the press, so the press emits
    // deleteRequested without making the row current.
    if (DaysDelegate::deleteRect(visualRect(index)).contains(event->position().toPoint())) {
      Q_EMIT deleteRequested(index.row());
      event->accept();
      return;
    }
    // The row and point are remembered; a move past the drag distance turns the press into a row
    // drag.
    m_pressRow = index.row();
    m_pressPos = event->position().toPoint();
  }
  QListView::mousePressEvent(event);
}

void DaysListView::mouseMoveEvent(QMouseEvent* event) {
  if (m_pressRow && (event->buttons() & Qt::LeftButton) &&
      (event->position().toPoint() - m_pressPos).manhattanLength() >= QApplication::startDragDistance()) {
    // Once a drag starts, moves no longer reach QListView, so the selection stays where the press
    // left it.
    m_dragging = true;
    viewport()->setCursor(Qt::ClosedHandCursor);
    event->accept();
    return;
  }
  QListView::mouseMoveEvent(event);
}

void DaysListView::mouseReleaseEvent(QMouseEvent* event) {
  if (m_dragging && m_pressRow) {
    m_dragging = false;
    viewport()->unsetCursor();
    // The target is the row under the release point; a release off every row moves nothing. moved
    // is emitted only when moveDay reports success.
    const QModelIndex target = indexAt(event->position().toPoint());
    const int from = *m_pressRow;
    m_pressRow.reset();
    if (target.isValid() && m_builder.moveDay(from, target.row())) Q_EMIT moved(target.row());
    event->accept();
    return;
  }
  m_pressRow.reset();
  // A release that was not a drag goes to QListView so an ordinary click completes.
  QListView::mouseReleaseEvent(event);
}

void DaysListView::keyPressEvent(QKeyEvent* event) {
  if (event->modifiers() == Qt::AltModifier && (event->key() == Qt::Key_Up || event->key() == Qt::Key_Down)) {
    // With no current index, the builder's selected day is moved. The target is one place up or
    // down, and moveDay decides whether that target exists, e.g. moving row 0 up asks for row -1.
    const int from = currentIndex().isValid() ? currentIndex().row() : m_builder.selectedDay();
    const int to = from + (event->key() == Qt::Key_Up ? -1 : 1);
    if (m_builder.moveDay(from, to)) Q_EMIT moved(to);
    // The key is accepted even when the move fails, so Alt+Up/Down never falls through to move the
    // current row.
    event->accept();
    return;
  }
  if (event->key() == Qt::Key_Delete && currentIndex().isValid()) {
    Q_EMIT deleteRequested(currentIndex().row());
    event->accept();
    return;
  }
  QListView::keyPressEvent(event);
}

void DaysListView::leaveEvent(QEvent* event) {
  QListView::leaveEvent(event);
  // Repaints on leave so the last hovered row is drawn again without its grip and trash icon.
  viewport()->update();
}

}  // namespace novaro::routines
