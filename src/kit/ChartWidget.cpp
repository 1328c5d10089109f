/*
 * Paints bar and line series against a primary y axis and an optional secondary one, with a
 * legend, x labels, a marked slot and a callout. setData collects every x value into a sorted,
 * duplicate-free list of stops. scale() recomputes the axis ranges and the plot rectangle from the
 * data, the font and the widget size on each call. At most one stop is focused, set by arrow keys,
 * hover or gaining focus; setFocusedStop repaints, updates the accessible name with the callout
 * text and emits focusedStopChanged.
 */
#include "kit/ChartWidget.h"

#include <QEvent>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <algorithm>
#include <cmath>
#include <limits>

#include "kit/Theme.h"

namespace novaro::kit {

namespace {

constexpr int kPad = 8;
constexpr int kLegendSwatch = 14;
constexpr double kPointRadius = 3.0;
constexpr double kFocusedPointRadius = 5.0;
// Point markers are drawn only when neighbouring points are at least this many pixels apart.
constexpr double kMarkerSpacingMin = 10.0;
constexpr double kRoundedBarMin = 6.0;
// Runs overlap by one point (start advances by 23), so the pieces join without gaps.
constexpr qsizetype kLineRun = 24;

QFont chartFont(const QWidget& widget) {
  QFont font = widget.font();
  font.setPixelSize(rem(0.75));
  return font;
}

// The bounds start inverted, so any() is false until the first add().
struct Range {
  double low = std::numeric_limits<double>::max();
  double high = std::numeric_limits<double>::lowest();
  bool any() const { return low <= high; }
  void add(double v) {
    low = std::min(low, v);
    high = std::max(high, v);
  }
};

// With no data the axis is 0..1 in steps of 0.25. If all values are equal, the range is spread by
// 10 percent: all 50 gives 45..55, and all 0 gives 0..1. Otherwise, unless fromZero, 10 percent
// padding is added on each side: 10..20 becomes 9..21. A range that was non-negative is not pushed
// below 0: 0.5..10.5 becomes 0..11.5.
NiceAxis axisFor(Range range, bool fromZero, double minStep = 0) {
  if (!range.any()) return {0, 1, 0.25};
  if (fromZero) range.add(0);
  if (range.low == range.high) {
    const double spread = range.high == 0 ? 1 : std::abs(range.high) * 0.1;
    range.low = fromZero && range.low >= 0 ? 0 : range.low - spread;
    range.high += spread;
  } else if (!fromZero) {
    // Room above and below so that the lines do not run along the frame.
    const double spread = (range.high - range.low) * 0.1;
    range.low = range.low >= 0 ? std::max(0.0, range.low - spread) : range.low - spread;
    range.high += spread;
  }
  return niceAxis(range.low, range.high, 5, minStep);
}

// The 1e-6 step tolerance keeps the last tick when repeated addition lands just above max.
std::vector<double> ticksOf(const NiceAxis& axis) {
  std::vector<double> ticks;
  for (double v = axis.min; v <= axis.max + axis.step * 1e-6; v += axis.step) ticks.push_back(v);
  return ticks;
}

// Six significant digits, so 0.30000000000000004 prints as 0.3.
QString plainNumber(double value) { return QString::number(value, 'g', 6); }

}  // namespace

// A degenerate range maps to mid-height; y is measured up from the plot's bottom edge.
QPointF ChartScale::map(double x, double y, bool secondary) const {
  const double lo = secondary ? y2Min : yMin;
  const double hi = secondary ? y2Max : yMax;
  const double fy = hi > lo ? (y - lo) / (hi - lo) : 0.5;
  return {mapX(x), plot.bottom() - fy * plot.height()};
}

double ChartScale::mapX(double x) const {
  const double fx = xMax > xMin ? (x - xMin) / (xMax - xMin) : 0.5;
  return plot.left() + fx * plot.width();
}

NiceAxis niceAxis(double low, double high, int maxTicks, double minStep) {
  // The negated test also catches NaN bounds and replaces them with a one-unit range.
  if (!(high > low)) high = low + 1;
  maxTicks = std::max(1, maxTicks);
  const double rough = (high - low) / maxTicks;
  // power is the largest power of ten not above rough. Example: low 0, high 3, 5 ticks gives rough
  // 0.6 and power 0.1.
  const double power = std::pow(10.0, std::floor(std::log10(rough)));
  double step = power * 10;
  for (double factor : {1.0, 2.0, 2.5, 5.0, 10.0}) {
    const double candidate = factor * power;
    // A candidate is accepted when maxTicks steps from the floored start reach high. In the
    // example, steps 0.1 to 0.5 fall short (0.5 steps reach only 2.5), so step 1 is chosen, giving
    // the axis 0..3 in steps of 1.
    if (std::floor(low / candidate) * candidate + candidate * maxTicks >= high - 1e-9 * candidate) {
      step = candidate;
      break;
    }
  }
  // With wholeNumbers the caller passes 1, so a 0..2 range gets step 1 instead of 0.5.
  step = std::max(step, minStep);
  const double min = std::floor(low / step + 1e-9) * step;
  double max = std::ceil(high / step - 1e-9) * step;
  if (max <= min) max = min + step;
  return {min, max, step};
}

ChartWidget::ChartWidget(QWidget* parent) : QWidget(parent) {
  // StrongFocus enables keyboard stepping; mouse tracking delivers move events without a pressed
  // button, which hovering needs.
  setFocusPolicy(Qt::StrongFocus);
  setMouseTracking(true);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
}

void ChartWidget::setTitle(const QString& title) {
  m_title = title;
  updateAccessibleTexts();
}

void ChartWidget::setData(ChartData data) {
  m_data = std::move(data);
  // The stops compare x values with exact double equality, so 1.0 and 1.0000001 are separate
  // stops.
  m_stops.clear();
  for (const ChartSeries& series : m_data.series) {
    for (const ChartPoint& p : series.points) m_stops.push_back(p.x);
  }
  std::sort(m_stops.begin(), m_stops.end());
  m_stops.erase(std::unique(m_stops.begin(), m_stops.end()), m_stops.end());
  m_focused = -1;
  // A widget that already has focus lands on the newest stop, matching focusInEvent.
  if (hasFocus() && !m_stops.empty()) m_focused = int(m_stops.size()) - 1;
  updateAccessibleTexts();
  update();
}

int ChartWidget::legendHeight() const {
  const bool any = std::any_of(m_data.series.begin(), m_data.series.end(),
                               [](const ChartSeries& s) { return !s.name.isEmpty(); });
  // The legend takes one text line plus padding only if some series has a name.
  return any ? QFontMetrics(chartFont(*this)).height() + kPad : 0;
}

ChartScale ChartWidget::scale() const {
  ChartScale s;
  Range primary, secondary, xs, barXs;
  // The primary axis starts at zero when the data asks for it or when any primary series is drawn
  // as bars.
  bool primaryBars = m_data.primaryFromZero;
  for (const ChartSeries& series : m_data.series) {
    const bool bars = series.kind == ChartSeries::Kind::Bars;
    if (!series.secondaryAxis && bars) primaryBars = true;
    for (const ChartPoint& p : series.points) {
      (series.secondaryAxis ? secondary : primary).add(p.y);
      xs.add(p.x);
      if (bars) barXs.add(p.x);
    }
  }
  const NiceAxis y = axisFor(primary, primaryBars, m_data.wholeNumbers ? 1 : 0);
  // The secondary axis always includes zero.
  const NiceAxis y2 = axisFor(secondary, true);
  s.yMin = y.min;
  s.yMax = y.max;
  s.yStep = y.step;
  s.y2Min = y2.min;
  s.y2Max = y2.max;
  s.y2Step = y2.step;

  // Explicit bounds override the data range; with no points the default is 0..1.
  double xMin = m_data.xMin.value_or(xs.any() ? xs.low : 0);
  double xMax = m_data.xMax.value_or(xs.any() ? xs.high : 1);
  double gap = 0;
  // gap is the smallest distance between neighbouring stops; with fewer than two stops it falls
  // back to 1.
  for (std::size_t i = 1; i < m_stops.size(); ++i) {
    const double d = m_stops[i] - m_stops[i - 1];
    gap = gap == 0 ? d : std::min(gap, d);
  }
  if (gap <= 0) gap = 1;
  // Room on each side so that end bars and points are not cut by the frame.
  if (barXs.any()) {
    xMin = std::min(xMin, barXs.low - gap / 2);
    xMax = std::max(xMax, barXs.high + gap / 2);
  } else if (!m_data.xMin && !m_data.xMax && xMax > xMin) {
    const double pad = (xMax - xMin) * 0.03;
    xMin -= pad;
    xMax += pad;
  }
  // A single x value becomes x-1..x+1.
  if (xMax <= xMin) {
    xMin -= 1;
    xMax += 1;
  }
  s.xMin = xMin;
  s.xMax = xMax;

  const QFontMetrics fm(chartFont(*this));
  const auto widest = [&](const NiceAxis& axis, const std::function<QString(double)>& format) {
    int w = 0;
    for (double v : ticksOf(axis)) w = std::max(w, fm.horizontalAdvance(format ? format(v) : plainNumber(v)));
    return w;
  };
  const bool hasSecondary = secondary.any();
  // The left margin is the widest formatted primary tick label plus 12 px.
  const double left = widest(y, m_data.formatY) + kPad * 1.5;
  const double right = hasSecondary ? widest(y2, m_data.formatY2) + kPad * 1.5 : kPad * 1.5;
  const double top = legendHeight() + kPad;
  const double bottom = fm.height() + kPad;
  // The plot is kept at least 1x1 so that mapping never divides by zero on a tiny widget.
  s.plot = QRectF(left, top, std::max(1.0, width() - left - right), std::max(1.0, height() - top - bottom));
  return s;
}

// Converts the smallest stop gap to pixels and uses 60 percent of it, clamped to 2..rem(2).
// Example: x span 8, gap 1, plot 400 px gives a 50 px slot and 30 px before the clamp. The gap
// starts as the full x span, so a single stop uses the whole plot width.
double ChartWidget::barWidth(const ChartScale& scale) const {
  double gap = scale.xMax - scale.xMin;
  for (std::size_t i = 1; i < m_stops.size(); ++i) gap = std::min(gap, m_stops[i] - m_stops[i - 1]);
  const double slot = gap / (scale.xMax - scale.xMin) * scale.plot.width();
  return std::clamp(slot * 0.6, 2.0, double(rem(2)));
}

// Recomputes the full scale on every call; at() throws on an out-of-range series or index.
QPointF ChartWidget::pointPosition(int series, int index) const {
  const ChartSeries& s = m_data.series.at(std::size_t(series));
  const ChartPoint& p = s.points.at(std::size_t(index));
  return scale().map(p.x, p.y, s.secondaryAxis);
}

void ChartWidget::setFocusedStop(int index) {
  // Any out-of-range index clears the focus.
  if (index < -1 || index >= int(m_stops.size())) index = -1;
  if (index == m_focused) return;
  m_focused = index;
  updateAccessibleTexts();
  update();
  Q_EMIT focusedStopChanged(index);
}

// Returns nothing for -1. Otherwise the first line is the formatted x, followed by one line per
// callout series that has a point exactly at that x, such as "Sales: 12", or only the value if the
// series has no name.
QStringList ChartWidget::calloutLines(int stop) const {
  QStringList lines;
  if (stop < 0 || stop >= int(m_stops.size())) return lines;
  const double x = m_stops[std::size_t(stop)];
  lines << (m_data.formatX ? m_data.formatX(x) : plainNumber(x));
  for (const ChartSeries& series : m_data.series) {
    if (!series.showInCallout) continue;
    const auto it = std::find_if(series.points.begin(), series.points.end(), [x](const ChartPoint& p) { return p.x == x; });
    if (it == series.points.end()) continue;
    const QString value = series.formatValue ? series.formatValue(it->x, it->y) : plainNumber(it->y);
    lines << (series.name.isEmpty() ? value : series.name + QStringLiteral(": ") + value);
  }
  return lines;
}

void ChartWidget::updateAccessibleTexts() {
  QStringList descriptions;
  for (const ChartSeries& series : m_data.series) {
    if (!series.accessibleDescription.isEmpty()) descriptions << series.accessibleDescription;
  }
  // An empty chart is described by its empty text.
  if (descriptions.isEmpty() && !m_data.emptyText.isEmpty()) descriptions << m_data.emptyText;
  const QString description = descriptions.join(QLatin1Char('\n'));
  // The text is set only when it differs, so unchanged data does not re-announce it.
  if (accessibleDescription() != description) setAccessibleDescription(description);
  const QStringList lines = calloutLines(m_focused);
  // The name reads as the title followed by the callout lines joined with commas, for example
  // "Title: 3, Sales: 12".
  const QString name = lines.isEmpty() ? m_title : m_title + QStringLiteral(": ") + lines.join(QStringLiteral(", "));
  if (accessibleName() != name) setAccessibleName(name);
}

QSize ChartWidget::sizeHint() const { return {rem(30), rem(14)}; }
QSize ChartWidget::minimumSizeHint() const { return {rem(15), rem(10)}; }

void ChartWidget::paintEvent(QPaintEvent*) {
  const Theme theme = Theme::of(*this);
  const QColor surface = theme.color(u"--color-surface");
  const QColor border = theme.color(u"--color-border");
  const QColor textColor = theme.color(u"--color-text");
  const QColor secondaryText = theme.color(u"--color-text-secondary");
  const QColor primary = theme.color(u"--color-primary");

  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  p.fillRect(rect(), surface);
  const QFont font = chartFont(*this);
  p.setFont(font);
  const QFontMetrics fm(font);

  if (hasFocus()) {
    p.setPen(QPen(primary, 1.5));
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), 6, 6);
  }

  // Without stops only the empty text is drawn: no axes, legend or grid.
  if (m_stops.empty()) {
    p.setPen(secondaryText);
    p.drawText(rect(), Qt::AlignCenter | Qt::TextWordWrap, m_data.emptyText);
    return;
  }

  const ChartScale s = scale();
  const QRectF& plot = s.plot;
  const double bar = barWidth(s);

  // Legend.
  double legendX = plot.left();
  const double legendMid = kPad / 2.0 + fm.height() / 2.0;
  for (const ChartSeries& series : m_data.series) {
    if (series.name.isEmpty()) continue;
    const QColor color = theme.color(series.colorToken);
    if (series.kind == ChartSeries::Kind::Bars) {
      p.fillRect(QRectF(legendX, legendMid - 5, 10, 10), Theme::mix(surface, color, series.fill));
    } else {
      QPen pen(color, 2);
      if (series.dashed) pen.setStyle(Qt::DashLine);
      p.setPen(pen);
      p.drawLine(QPointF(legendX, legendMid), QPointF(legendX + kLegendSwatch, legendMid));
    }
    p.setPen(secondaryText);
    p.drawText(QPointF(legendX + kLegendSwatch + 4, legendMid + fm.ascent() / 2.0 - 1), series.name);
    // Legend entries run left to right on a single line and do not wrap.
    legendX += kLegendSwatch + 4 + fm.horizontalAdvance(series.name) + kPad * 2;
  }

  // The marked slot (for example the current week).
  if (m_data.markedX) {
    const double cx = s.mapX(*m_data.markedX);
    // The marked slot is 1.6 bar widths wide, but never narrower than 8 px.
    const double w = std::max(bar * 1.6, 8.0);
    p.fillRect(QRectF(cx - w / 2, plot.top(), w, plot.height()), Theme::mix(surface, primary, 0.12));
  }

  // Grid and axis labels.
  const auto drawAxis = [&](double lo, double hi, double step, const std::function<QString(double)>& format,
                            bool right) {
    const NiceAxis axis{lo, hi, step};
    for (double v : ticksOf(axis)) {
      const double y = plot.bottom() - (hi > lo ? (v - lo) / (hi - lo) : 0) * plot.height();
      // Grid lines come only from the primary axis; the secondary axis adds labels on the right.
      if (!right) {
        p.setPen(QPen(border, 1));
        p.drawLine(QPointF(plot.left(), y), QPointF(plot.right(), y));
      }
      const QString label = format ? format(v) : plainNumber(v);
      p.setPen(secondaryText);
      const QRectF box = right ? QRectF(plot.right() + kPad / 2.0, y - fm.height() / 2.0, 1000, fm.height())
                               : QRectF(0, y - fm.height() / 2.0, plot.left() - kPad / 2.0, fm.height());
      p.drawText(box, (right ? Qt::AlignLeft : Qt::AlignRight) | Qt::AlignVCenter, label);
    }
  };
  drawAxis(s.yMin, s.yMax, s.yStep, m_data.formatY, false);
  // The secondary axis is drawn only when a secondary series actually has points.
  const bool hasSecondary = std::any_of(m_data.series.begin(), m_data.series.end(), [](const ChartSeries& series) {
    return series.secondaryAxis && !series.points.empty();
  });
  if (hasSecondary) drawAxis(s.y2Min, s.y2Max, s.y2Step, m_data.formatY2, true);

  // X labels, skipping any that would run into the one before.
  double lastRight = -1e9;
  for (const ChartTick& tick : m_data.xTicks) {
    const double cx = s.mapX(tick.x);
    const bool marked = m_data.markedX && *m_data.markedX == tick.x;
    QFont labelFont = font;
    labelFont.setBold(marked);
    const int w = QFontMetrics(labelFont).horizontalAdvance(tick.label);
    const double left = std::clamp(cx - w / 2.0, 0.0, double(width() - w - 2));
    // A label that would start within kPad of the previous one is skipped: with labels 40 px wide
    // and 30 px apart, every other one shows.
    if (left < lastRight + kPad) continue;
    p.setFont(labelFont);
    p.setPen(marked ? textColor : secondaryText);
    p.drawText(QRectF(left, plot.bottom() + kPad / 2.0, w + 2, fm.height()), Qt::AlignLeft | Qt::AlignTop, tick.label);
    lastRight = left + w;
  }
  p.setFont(font);

  // NaN equals nothing, so no bar or point counts as focused when no stop is.
  const double focusedX = m_focused >= 0 ? m_stops[std::size_t(m_focused)] : std::numeric_limits<double>::quiet_NaN();

  // Bars first, lines over them. Several bar series share a slot side by side.
  const int barSeries = int(std::count_if(m_data.series.begin(), m_data.series.end(),
                                          [](const ChartSeries& series) { return series.kind == ChartSeries::Kind::Bars; }));
  int barIndex = 0;
  for (const ChartSeries& series : m_data.series) {
    if (series.kind != ChartSeries::Kind::Bars) continue;
    const QColor color = theme.color(series.colorToken);
    // Each bar series gets an equal share of the slot and is offset by its index: with a 30 px
    // slot and two series, the bars are 15 px wide and the second starts 15 px to the right.
    const double w = bar / std::max(1, barSeries);
    for (const ChartPoint& point : series.points) {
      const QPointF top = s.map(point.x, point.y, series.secondaryAxis);
      // Bars rise from zero, or from yMin when the axis starts above zero; secondary bars rise
      // from y2Min.
      const double base = s.map(point.x, series.secondaryAxis ? s.y2Min : std::max(0.0, s.yMin), series.secondaryAxis).y();
      const bool focused = point.x == focusedX;
      const bool marked = m_data.markedX && *m_data.markedX == point.x;
      // Focused or marked bars are drawn at full strength; while a stop is focused, the other bars
      // are dimmed to 60 percent of their fill.
      const double strength = focused || marked ? 1.0 : series.fill * (m_focused >= 0 ? 0.6 : 1.0);
      QRectF r(top.x() - bar / 2 + barIndex * w, top.y(), w, base - top.y());
      // A positive value too small to show gets a 1-pixel bar so that it stays visible.
      if (r.height() < 1 && point.y > 0) r.setTop(base - 1);
      if (w < kRoundedBarMin) {
        // Hundreds of thin bars: corners would not show and curves cost the most.
        p.fillRect(r, Theme::mix(surface, color, strength));
        continue;
      }
      QPainterPath path;
      path.addRoundedRect(r, 2.0, 2.0);
      p.fillPath(path, Theme::mix(surface, color, strength));
    }
    ++barIndex;
  }
  for (const ChartSeries& series : m_data.series) {
    if (series.kind != ChartSeries::Kind::Line || series.points.empty()) continue;
    const QColor color = theme.color(series.colorToken);
    QPen pen(color, 2);
    pen.setJoinStyle(Qt::RoundJoin);
    pen.setCapStyle(Qt::RoundCap);
    if (series.dashed) pen.setStyle(Qt::DashLine);
    QPolygonF line;
    for (const ChartPoint& point : series.points) line << s.map(point.x, point.y, series.secondaryAxis);
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    if (series.dashed) {
      p.drawPolyline(line);
    } else {
      // In short runs: the rasteriser fills one long stroked outline far more slowly than
      // many small ones, and a dense line is hundreds of points.
      for (qsizetype start = 0; start + 1 < line.size(); start += kLineRun - 1) {
        p.drawPolyline(line.constData() + start, int(std::min<qsizetype>(kLineRun, line.size() - start)));
      }
    }
    if (series.dashed) continue;  // a reference line: no markers
    // Markers only while they stand apart; a dense line shows just the focused one.
    const bool markers = series.points.size() < 2 ||
                         plot.width() / double(series.points.size() - 1) >= kMarkerSpacingMin;
    p.setPen(QPen(color, 2));
    for (std::size_t i = 0; i < series.points.size(); ++i) {
      const bool focused = series.points[i].x == focusedX;
      if (!markers && !focused) continue;
      p.setBrush(focused ? color : surface);
      const double r = focused ? kFocusedPointRadius : kPointRadius;
      // line holds one mapped point per data point, in the same order as points.
      p.drawEllipse(line[int(i)], r, r);
    }
  }

  // The callout of the focused stop.
  if (m_focused >= 0) {
    const double cx = s.mapX(focusedX);
    p.setPen(QPen(secondaryText, 1, Qt::DotLine));
    p.drawLine(QPointF(cx, plot.top()), QPointF(cx, plot.bottom()));
    const QStringList lines = calloutLines(m_focused);
    QFont bold = font;
    bold.setBold(true);
    const QFontMetrics boldMetrics(bold);
    int w = 0;
    for (int i = 0; i < lines.size(); ++i)
      w = std::max(w, (i == 0 ? boldMetrics : fm).horizontalAdvance(lines[i]));
    const QSizeF box(w + kPad * 2, lines.size() * fm.height() + kPad);
    double left = cx + kPad;
    // The callout flips to the left of the guide line when it would overflow the right edge, then
    // is kept at least 2 px from the left edge.
    if (left + box.width() > width() - 2) left = cx - kPad - box.width();
    left = std::max(2.0, left);
    const QRectF r(QPointF(left, plot.top() + 2), box);
    p.setPen(QPen(border, 1));
    p.setBrush(surface);
    p.drawRoundedRect(r, 6, 6);
    for (int i = 0; i < lines.size(); ++i) {
      p.setFont(i == 0 ? bold : font);
      p.setPen(i == 0 ? textColor : secondaryText);
      p.drawText(QRectF(r.left() + kPad, r.top() + kPad / 2.0 + i * fm.height(), w + 2, fm.height()),
                 Qt::AlignLeft | Qt::AlignVCenter, lines[i]);
    }
  }
}

void ChartWidget::keyPressEvent(QKeyEvent* event) {
  const int last = int(m_stops.size()) - 1;
  switch (event->key()) {
    // From no focus, Left jumps to the last stop and Right to the first; with no stops, last is -1
    // and the focus stays cleared.
    case Qt::Key_Left: setFocusedStop(m_focused < 0 ? last : std::max(0, m_focused - 1)); break;
    case Qt::Key_Right: setFocusedStop(m_focused < 0 ? 0 : std::min(last, m_focused + 1)); break;
    case Qt::Key_Home: setFocusedStop(last >= 0 ? 0 : -1); break;
    case Qt::Key_End: setFocusedStop(last); break;
    case Qt::Key_Escape:
      // Escape with nothing focused is passed on so that ancestors can handle it.
      if (m_focused < 0) return QWidget::keyPressEvent(event);
      setFocusedStop(-1);
      break;
    default: return QWidget::keyPressEvent(event);
  }
  event->accept();
}

void ChartWidget::mouseMoveEvent(QMouseEvent* event) {
  if (m_stops.empty()) return;
  const ChartScale s = scale();
  const double x = event->position().x();
  int nearest = -1;
  double best = std::numeric_limits<double>::max();
  for (std::size_t i = 0; i < m_stops.size(); ++i) {
    // The nearest stop is found by horizontal pixel distance.
    const double d = std::abs(s.mapX(m_stops[i]) - x);
    if (d < best) {
      best = d;
      nearest = int(i);
    }
  }
  m_hovering = true;
  // A pointer more than kPad outside the plot horizontally, or outside it vertically, clears the
  // focus.
  setFocusedStop(s.plot.adjusted(-kPad, 0, kPad, 0).contains(event->position()) ? nearest : -1);
}

void ChartWidget::leaveEvent(QEvent* event) {
  QWidget::leaveEvent(event);
  m_hovering = false;
  // Keyboard focus keeps the focused stop when the pointer leaves.
  if (!hasFocus()) setFocusedStop(-1);
}

void ChartWidget::focusInEvent(QFocusEvent* event) {
  QWidget::focusInEvent(event);
  // The newest values are what one looks for first.
  if (m_focused < 0 && !m_stops.empty()) setFocusedStop(int(m_stops.size()) - 1);
  update();
}

void ChartWidget::focusOutEvent(QFocusEvent* event) {
  QWidget::focusOutEvent(event);
  // While the pointer still hovers, the hovered stop stays focused.
  if (!m_hovering) setFocusedStop(-1);
  update();
}

void ChartWidget::changeEvent(QEvent* event) {
  QWidget::changeEvent(event);
  // Colours and the font are read at paint time, so a repaint is enough to apply either change.
  if (event->type() == QEvent::PaletteChange || event->type() == QEvent::FontChange) update();
}

}  // namespace novaro::kit
