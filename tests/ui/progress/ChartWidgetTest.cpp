// The kit's chart: values to pixels on a fixed size, round axes, and reaching the
// values by keyboard, pointer and assistive technology.
#include <gtest/gtest.h>

#include <QAccessible>
#include <QApplication>
#include <QTest>

#include "kit/ChartWidget.h"
#include "kit/Theme.h"

using namespace novaro::kit;

// Lets gtest print QString values in failure messages as quoted text instead of raw bytes.
inline void PrintTo(const QString& text, std::ostream* os) { *os << '"' << text.toStdString() << '"'; }

namespace {

TEST(NiceAxis, RoundBoundsAndSteps) {
  struct Case {
    double low, high, minStep;
    NiceAxis expected;
  };
  // Bounds widen outward to multiples of the step: 63..77 becomes 60..80 with step 5, and
  // 1200..4150 becomes 1000..5000. With minStep 1, 0..7 gets step 2, so max rounds up to 8, while
  // 0..3 keeps step 1 and stays 0..3.
  const Case cases[] = {
      {0, 100, 0, {0, 100, 20}}, {63, 77, 0, {60, 80, 5}}, {0, 1, 0, {0, 1, 0.2}},
      {0, 3, 1, {0, 3, 1}},      {0, 7, 1, {0, 8, 2}},     {1200, 4150, 0, {1000, 5000, 1000}},
  };
  for (const Case& c : cases) {
    const NiceAxis axis = niceAxis(c.low, c.high, 5, c.minStep);
    EXPECT_DOUBLE_EQ(axis.min, c.expected.min) << c.low << ".." << c.high;
    EXPECT_DOUBLE_EQ(axis.max, c.expected.max) << c.low << ".." << c.high;
    EXPECT_DOUBLE_EQ(axis.step, c.expected.step) << c.low << ".." << c.high;
  }
}

// A line on the primary axis, with a kg formatter, and bars on the secondary axis with no
// formatter, so bar values appear unformatted in callouts. x bounds are fixed to 0..4 and the
// primary axis starts at zero.
ChartData twoAxes() {
  ChartData data;
  data.xMin = 0;
  data.xMax = 4;
  data.primaryFromZero = true;
  ChartSeries line;
  line.name = QStringLiteral("Best");
  line.points = {{0, 0}, {1, 25}, {2, 50}, {4, 100}};
  line.accessibleDescription = QStringLiteral("Best rises from 0 to 100");
  line.formatValue = [](double, double y) -> QString { return QString::number(y) + QStringLiteral(" kg"); };
  ChartSeries bars;
  bars.kind = ChartSeries::Kind::Bars;
  // Bar values 500 and 1000 are scaled against the secondary range, 0..y2Max, not the line's
  // 0..100.
  bars.secondaryAxis = true;
  bars.name = QStringLiteral("Volume");
  bars.points = {{1, 500}, {2, 1000}};
  bars.accessibleDescription = QStringLiteral("Volume twice");
  data.series = {line, bars};
  data.formatX = [](double x) -> QString { return QStringLiteral("Day ") + QString::number(x); };
  return data;
}

TEST(ChartWidget, MapsValuesToPointsOnAFixedSize) {
  ChartWidget chart;
  chart.resize(400, 200);
  chart.setData(twoAxes());
  const ChartScale s = chart.scale();
  ASSERT_GT(s.plot.width(), 200);
  ASSERT_GT(s.plot.height(), 100);
  EXPECT_TRUE(QRectF(chart.rect()).contains(s.plot));
  EXPECT_DOUBLE_EQ(s.yMin, 0);
  EXPECT_DOUBLE_EQ(s.yMax, 100);
  // y2Max equals the largest bar, so the bar at 1000 reaches the top of the plot.
  EXPECT_DOUBLE_EQ(s.y2Max, 1000);

  // Bars widen the x range by half a slot on each side of their points only; the line's
  // ends stay where the explicit bounds put them.
  struct Case {
    int series, index;
    double fx, fy;  // expected fraction of the plot from its left and its bottom
  };
  // Traced: line point (2,50) sits at x 2/4 = 0.5 and y 50/100 = 0.5; bar (1,500) sits at x 1/4 =
  // 0.25 and y 500/1000 = 0.5, so the secondary axis also starts at zero.
  const Case cases[] = {{0, 0, 0, 0}, {0, 2, 0.5, 0.5}, {0, 3, 1, 1}, {1, 0, 0.25, 0.5}, {1, 1, 0.5, 1}};
  for (const Case& c : cases) {
    const QPointF p = chart.pointPosition(c.series, c.index);
    EXPECT_NEAR(p.x(), s.plot.left() + c.fx * s.plot.width(), 1e-6) << c.series << "/" << c.index;
    // Fractions count up from the plot's bottom because screen y grows downward.
    EXPECT_NEAR(p.y(), s.plot.bottom() - c.fy * s.plot.height(), 1e-6) << c.series << "/" << c.index;
  }

  // Twice the size, the same fractions.
  chart.resize(800, 400);
  const ChartScale big = chart.scale();
  const QPointF mid = chart.pointPosition(0, 2);
  EXPECT_NEAR(mid.x(), big.plot.center().x(), 1e-6);
  EXPECT_NEAR(mid.y(), big.plot.center().y(), 1e-6);
}

// With a single point there is no x span, yet it must land at the horizontal centre and strictly
// inside the plot vertically.
TEST(ChartWidget, OnePointSitsInTheMiddle) {
  ChartWidget chart;
  chart.resize(300, 160);
  ChartData data;
  ChartSeries line;
  line.points = {{10, 72.5}};
  data.series = {line};
  chart.setData(data);
  const QPointF p = chart.pointPosition(0, 0);
  const ChartScale s = chart.scale();
  EXPECT_NEAR(p.x(), s.plot.center().x(), 1e-6);
  EXPECT_GT(p.y(), s.plot.top());
  EXPECT_LT(p.y(), s.plot.bottom());
}

TEST(ChartWidget, KeyboardAndPointerReachEveryValue) {
  Theme::light().apply(*qApp);
  ChartWidget chart;
  chart.setObjectName(QStringLiteral("testChart"));
  chart.setTitle(QStringLiteral("Bench"));
  chart.resize(400, 200);
  chart.setData(twoAxes());
  EXPECT_EQ(chart.stops(), (std::vector<double>{0, 1, 2, 4}));

  // Every series is described for assistive technology.
  QAccessibleInterface* a11y = QAccessible::queryAccessibleInterface(&chart);
  ASSERT_NE(a11y, nullptr);
  EXPECT_TRUE(a11y->text(QAccessible::Description).contains(QStringLiteral("Best rises from 0 to 100")));
  EXPECT_TRUE(a11y->text(QAccessible::Description).contains(QStringLiteral("Volume twice")));
  EXPECT_EQ(a11y->text(QAccessible::Name), QStringLiteral("Bench"));
  chart.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&chart));

  // Focus starts on the newest values; the arrows, Home and End walk the points.
  chart.setFocus();
  ASSERT_TRUE(QTest::qWaitFor([&] { return chart.hasFocus(); }, 2000));
  // Focus starts on the last stop, index 3 (x = 4).
  EXPECT_EQ(chart.focusedStop(), 3);
  // Left at index 0 and Right at index 3 clamp rather than wrap; Home and End jump to the ends.
  const std::pair<Qt::Key, int> walk[] = {{Qt::Key_Left, 2}, {Qt::Key_Left, 1}, {Qt::Key_Home, 0},
                                          {Qt::Key_Left, 0}, {Qt::Key_End, 3},  {Qt::Key_Right, 3}};
  for (const auto& [key, expected] : walk) {
    QTest::keyClick(&chart, key);
    EXPECT_EQ(chart.focusedStop(), expected) << key;
  }
  // Left moves from stop 3 to stop 2 (x = 2). Its callout uses formatX for "Day 2", the line's kg
  // formatter and the bars' raw value.
  QTest::keyClick(&chart, Qt::Key_Left);
  EXPECT_EQ(chart.calloutLines(2), (QStringList{QStringLiteral("Day 2"), QStringLiteral("Best: 50 kg"),
                                                QStringLiteral("Volume: 1000")}));
  // While a stop has focus, the accessible name is the title, a colon, then the callout lines
  // joined by ", ".
  EXPECT_EQ(a11y->text(QAccessible::Name), QStringLiteral("Bench: Day 2, Best: 50 kg, Volume: 1000"));

  // The pointer picks the nearest point.
  QTest::mouseMove(&chart, chart.pointPosition(0, 1).toPoint() + QPoint(3, 0));
  EXPECT_TRUE(QTest::qWaitFor([&] { return chart.focusedStop() == 1; }, 2000));
}

TEST(ChartWidget, DrawsInBothSchemes) {
  for (const bool dark : {false, true}) {
    Theme(dark).apply(*qApp);
    ChartWidget chart;
    chart.resize(400, 200);
    chart.setData(twoAxes());
    chart.setFocusedStop(2);
    const QImage image = chart.grab().toImage();
    // The surface of the scheme fills the background.
    EXPECT_EQ(image.pixelColor(2, image.height() - 2), Theme(dark).color(u"--color-surface")) << dark;
  }
  // The theme is set on qApp for the whole process, so it is put back to light for tests that
  // follow.
  Theme::light().apply(*qApp);
}

}  // namespace
