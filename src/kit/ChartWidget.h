#pragma once

#include <QPointF>
#include <QRectF>
#include <QString>
#include <QWidget>
#include <functional>
#include <optional>
#include <vector>

namespace novaro::kit {

struct ChartPoint {
  double x = 0;
  double y = 0;
};

struct ChartSeries {
  enum class Kind { Line, Bars };
  Kind kind = Kind::Line;
  QString name;                           // in the legend and the point callout
  QString colorToken = QStringLiteral("--color-primary");
  bool dashed = false;                    // lines only
  double fill = 0.75;                     // bars: how far from the surface towards the colour
  bool secondaryAxis = false;             // read against the right-hand axis
  bool showInCallout = true;
  std::vector<ChartPoint> points;         // ascending x
  QString accessibleDescription;          // what the series shows, in words
  std::function<QString(double x, double y)> formatValue;  // the callout's value text
};

struct ChartTick {
  double x = 0;
  QString label;
};

struct ChartData {
  std::vector<ChartSeries> series;
  std::vector<ChartTick> xTicks;             // labels under the plot
  std::function<QString(double)> formatX;    // the callout's title for a point's x
  std::function<QString(double)> formatY;    // left axis labels
  std::function<QString(double)> formatY2;   // right axis labels
  std::optional<double> markedX;             // e.g. the current week, shaded
  std::optional<double> xMin, xMax;          // else from the points
  bool primaryFromZero = false;              // else the primary axis hugs the values
  bool wholeNumbers = false;                 // counts: axis steps of at least 1
  QString emptyText;                         // drawn when no series has a point
};

// Value -> pixel mapping of one chart size, kept apart from painting so it can be
// checked on its own.
struct ChartScale {
  QRectF plot;
  double xMin = 0, xMax = 1;
  double yMin = 0, yMax = 1, yStep = 0.25;
  double y2Min = 0, y2Max = 1, y2Step = 0.25;

  QPointF map(double x, double y, bool secondary = false) const;
  double mapX(double x) const;
};

// Round axis bounds and a step (1, 2, 2.5 or 5 times a power of ten) holding
// [low, high] in at most `maxTicks` steps.
struct NiceAxis {
  double min = 0, max = 1, step = 1;
};
NiceAxis niceAxis(double low, double high, int maxTicks = 5, double minStep = 0);

// A small line and bar chart drawn with the theme's tokens. Hovering a point or moving
// the keyboard focus across points (Left, Right, Home, End) shows a callout with the date
// and every series' value there; the same text becomes the accessible name, while the
// accessible description lists what each series shows.
class ChartWidget : public QWidget {
  Q_OBJECT

 public:
  explicit ChartWidget(QWidget* parent = nullptr);

  void setTitle(const QString& title);  // the accessible name when no point is focused
  void setData(ChartData data);
  const ChartData& data() const { return m_data; }

  // The mapping of the current size.
  ChartScale scale() const;
  // Where a series' point is drawn (the top centre of a bar).
  QPointF pointPosition(int series, int index) const;

  // The distinct x values with a point, ascending; focus moves across them.
  const std::vector<double>& stops() const { return m_stops; }
  int focusedStop() const { return m_focused; }
  void setFocusedStop(int index);  // -1 hides the callout
  // The callout's lines for a stop: the x text, then one "name: value" per series.
  QStringList calloutLines(int stop) const;

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

 Q_SIGNALS:
  void focusedStopChanged(int index);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void leaveEvent(QEvent* event) override;
  void focusInEvent(QFocusEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  void updateAccessibleTexts();
  double barWidth(const ChartScale& scale) const;
  int legendHeight() const;

  QString m_title;
  ChartData m_data;
  std::vector<double> m_stops;
  int m_focused = -1;
  bool m_hovering = false;
};

}  // namespace novaro::kit
