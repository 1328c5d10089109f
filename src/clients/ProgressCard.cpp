/*
 * Builds a card with one client's exercise progress: a header with a save button, then either an
 * empty state or a content page with an exercise picker, range buttons and two charts inside a
 * share area. render rebuilds the picker from the logs and keeps the selection if it is still
 * offered. It then calls setRange, which marks the buttons and redraws the exercise chart, and
 * finally redraws the weekly consistency chart. Per-exercise series are cached in m_series until
 * new logs arrive. m_filling stops the card's own picker changes from feeding back into
 * selectExercise.
 */
#include "clients/ProgressCard.h"

#include <QBuffer>
#include <QComboBox>
#include <QDateTime>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPixmap>
#include <QStackedWidget>
#include <QVBoxLayout>
#include <cmath>

#include "i18n/Translator.h"
#include "kit/Button.h"
#include "kit/ChartWidget.h"
#include "kit/ChoiceBox.h"
#include "kit/EmptyState.h"
#include "kit/Icons.h"
#include "kit/Theme.h"
#include "lib/util/Clock.h"
#include "lib/util/Errors.h"
#include "routines/downloads.h"

namespace novaro::clients {

namespace {

// Passed to setMinimumContentsLength, so the picker asks for this many characters of width; longer
// names do not widen it.
constexpr int kPickerCharacters = 16;  // an exercise name this long shows whole

// Order of the range buttons: setRange and retranslate index this array and m_rangeButtons with
// the same i, so both must keep the same order and length.
constexpr ProgressRange kRanges[] = {ProgressRange::Weeks4, ProgressRange::Weeks12, ProgressRange::Months6,
                                     ProgressRange::All};

const char* rangeKey(ProgressRange range) {
  switch (range) {
    case ProgressRange::Weeks4: return "coachDesktop.progress.range.weeks4";
    case ProgressRange::Weeks12: return "coachDesktop.progress.range.weeks12";
    case ProgressRange::Months6: return "coachDesktop.progress.range.months6";
    case ProgressRange::All: return "coachDesktop.progress.range.all";
  }
  return "";
}

const char* rangeObjectName(ProgressRange range) {
  switch (range) {
    case ProgressRange::Weeks4: return "rangeWeeks4Button";
    case ProgressRange::Weeks12: return "rangeWeeks12Button";
    case ProgressRange::Months6: return "rangeMonths6Button";
    case ProgressRange::All: return "rangeAllButton";
  }
  return "";
}

// Creates a label with a text role in its kitText property and an object name; its text is set
// later by retranslate or the render methods.
QLabel* textLabel(const char* role, const char* objectName, QWidget* parent) {
  auto* label = new QLabel(parent);
  label->setProperty("kitText", QString::fromLatin1(role));
  label->setObjectName(QString::fromLatin1(objectName));
  return label;
}

// Whole numbers without decimals, others with one; grouped as the language writes them.
QString number(const QLocale& locale, double value) {
  // Values within 0.05 of a whole number drop the decimal: in English, 80.04 gives "80", 72.5
  // gives "72.5" and 80.06 gives "80.1".
  const bool whole = std::abs(value - std::round(value)) < 0.05;
  return locale.toString(value, 'f', whole ? 0 : 1);
}

// Chart x values are Julian day numbers; rounding absorbs any fraction before one is turned back
// into a date.
QDate dayOf(double x) { return QDate::fromJulianDay(qint64(std::llround(x))); }

// Ticks at whole weeks, fortnights, months or quarters, whichever keeps about six labels.
std::vector<kit::ChartTick> dateTicks(const QLocale& locale, QDate first, QDate last) {
  std::vector<kit::ChartTick> ticks;
  const qint64 span = first.daysTo(last);
  if (span < 0) return ticks;
  const auto add = [&](QDate day, const QString& format) {
    if (day >= first && day <= last) ticks.push_back({double(day.toJulianDay()), locale.toString(day, format)});
  };
  // Up to eight weeks: ticks every Monday, or every other Monday above five weeks. (8 - dayOfWeek)
  // % 7 finds the first Monday on or after first: a Tuesday (2) moves 6 days, and a Monday stays.
  if (span <= 7 * 8) {
    const int step = span <= 7 * 5 ? 7 : 14;
    for (QDate day = first.addDays((8 - first.dayOfWeek()) % 7); day <= last; day = day.addDays(step))
      add(day, QStringLiteral("d MMM"));
    return ticks;
  }
  // Longer spans tick on the first of a month: monthly up to 210 days, quarterly up to 800,
  // half-yearly beyond. For example, a 365-day span ticks every 3 months and shows only the month,
  // since it is at most 366 days.
  const int months = span <= 7 * 30 ? 1 : span <= 800 ? 3 : 6;
  QDate day(first.year(), first.month(), 1);
  if (day < first) day = day.addMonths(1);
  for (; day <= last; day = day.addMonths(months)) {
    add(day, span <= 366 ? QStringLiteral("MMM") : QStringLiteral("MMM yyyy"));
  }
  return ticks;
}

}  // namespace

ProgressCard::ProgressCard(ProgressCardDeps deps, QWidget* parent) : kit::Card(parent), m_deps(std::move(deps)) {
  setObjectName(QStringLiteral("progressCard"));

  auto* header = new QWidget(this);
  auto* headerRow = new QHBoxLayout(header);
  headerRow->setContentsMargins(0, 0, 0, 0);
  m_title = textLabel("title", "progressTitleLabel", header);
  m_save = new kit::Button({}, kit::Button::Variant::Outline, kit::Button::Size::Sm, header);
  m_save->setObjectName(QStringLiteral("saveImageButton"));
  headerRow->addWidget(m_title, 1);
  headerRow->addWidget(m_save);
  setHeader(header);

  m_stack = new QStackedWidget(this);
  m_stack->setObjectName(QStringLiteral("progressStackedWidget"));
  m_empty = new kit::EmptyState({}, m_stack);
  m_empty->setObjectName(QStringLiteral("progressEmptyState"));
  m_content = new QWidget(m_stack);
  // The empty state and the content page share the stack; render picks one by whether any exercise
  // can be chosen.
  m_stack->addWidget(m_empty);
  m_stack->addWidget(m_content);
  addContent(m_stack);

  auto* column = new QVBoxLayout(m_content);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(kit::rem(0.5));

  auto* controls = new QHBoxLayout;
  controls->setSpacing(kit::rem(0.5));
  // Label and picker give way in a narrow window (a detached one, a long language) so the
  // range buttons stay on the card: the label wraps, a long exercise name is elided.
  m_exerciseTitle = textLabel("secondary", "exerciseProgressLabel", m_content);
  m_exerciseTitle->setWordWrap(true);
  m_picker = new kit::ChoiceBox(m_content);
  m_picker->setObjectName(QStringLiteral("exercisePickerComboBox"));
  // The picker is sized from its minimum contents length rather than its longest item, with a 9
  // rem floor, so a long name is elided instead of pushing the range buttons off the card.
  m_picker->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
  m_picker->setMinimumContentsLength(kPickerCharacters);
  m_picker->setMinimumWidth(kit::rem(9));
  controls->addWidget(m_exerciseTitle);
  controls->addWidget(m_picker);
  controls->addStretch(1);
  for (ProgressRange range : kRanges) {
    auto* button = new kit::Button({}, kit::Button::Variant::Ghost, kit::Button::Size::Sm, m_content);
    button->setObjectName(QString::fromLatin1(rangeObjectName(range)));
    button->setCheckable(true);
    // Each button captures its own range; clicking it redraws even when that range is already
    // current.
    connect(button, &QPushButton::clicked, this, [this, range] { setRange(range); });
    controls->addWidget(button);
    m_rangeButtons.push_back(button);
  }
  column->addLayout(controls);

  // What "Save as image" takes: the charts with their headings, not the controls.
  m_shareArea = new QWidget(m_content);
  m_shareArea->setObjectName(QStringLiteral("progressShareWidget"));
  auto* share = new QVBoxLayout(m_shareArea);
  share->setContentsMargins(0, 0, 0, 0);
  share->setSpacing(kit::rem(0.5));
  m_exerciseHeading = textLabel("title", "exerciseHeadingLabel", m_shareArea);
  m_exerciseChart = new kit::ChartWidget(m_shareArea);
  m_exerciseChart->setObjectName(QStringLiteral("exerciseChart"));
  m_exerciseChart->setMinimumHeight(kit::rem(13));
  m_exerciseNote = textLabel("muted", "exerciseNoteLabel", m_shareArea);
  m_exerciseNote->setWordWrap(true);
  m_consistencyTitle = textLabel("title", "consistencyTitleLabel", m_shareArea);
  m_consistencyChart = new kit::ChartWidget(m_shareArea);
  m_consistencyChart->setObjectName(QStringLiteral("consistencyChart"));
  m_consistencyChart->setMinimumHeight(kit::rem(11));
  m_consistencyNote = textLabel("muted", "consistencyNoteLabel", m_shareArea);
  m_consistencyNote->setWordWrap(true);
  share->addWidget(m_exerciseHeading);
  share->addWidget(m_exerciseChart);
  share->addWidget(m_exerciseNote);
  share->addSpacing(kit::rem(0.5));
  share->addWidget(m_consistencyTitle);
  share->addWidget(m_consistencyChart);
  share->addWidget(m_consistencyNote);
  column->addWidget(m_shareArea);

  connect(m_picker, &QComboBox::currentIndexChanged, this, [this](int index) {
    // Ignores index changes the card makes itself while filling the picker, and the -1 that a
    // cleared picker reports.
    if (m_filling || index < 0) return;
    selectExercise(m_picker->itemData(index).toString());
  });
  connect(m_save, &QPushButton::clicked, this, [this] { saveImage(); });
  // Fixed texts are set again, and everything is rendered again, because picker entries, headings,
  // numbers and chart labels all come from the translator and its locale.
  connect(&m_deps.translator, &i18n::Translator::languageChanged, this, [this] {
    retranslate();
    render();
  });

  // Icons and fixed texts come first, then the first render from the initially empty log list.
  applyIcons();
  retranslate();
  render();
}

ProgressCard::~ProgressCard() = default;

void ProgressCard::applyIcons() {
  const kit::Theme theme = kit::Theme::of(*this);
  m_save->setLeadingIcon(kit::Icons::icon(u"download", u"--color-text", theme));
  m_empty->setIcon(kit::Icons::icon(u"dumbbell", u"--color-text-muted", theme));
}

void ProgressCard::changeEvent(QEvent* event) {
  kit::Card::changeEvent(event);
  // Icons take their colours from the theme, so they are rebuilt whenever the palette changes.
  if (event->type() == QEvent::PaletteChange) applyIcons();
}

QString ProgressCard::tx(const char* key, const QVariantMap& values) const {
  return m_deps.translator.t(QString::fromLatin1(key), values);
}

void ProgressCard::setLogs(std::vector<ExerciseLogRecord> logs) {
  shareLogs(std::make_shared<const std::vector<ExerciseLogRecord>>(std::move(logs)));
}

void ProgressCard::shareLogs(std::shared_ptr<const std::vector<ExerciseLogRecord>> logs) {
  // A null pointer becomes an empty list, so m_logs is never null. The series cache is dropped
  // before render because it was computed from the old logs.
  m_logs = logs ? std::move(logs) : std::make_shared<const std::vector<ExerciseLogRecord>>();
  m_series.clear();
  render();
}

void ProgressCard::setPlannedSessions(int planned) {
  // Only the consistency chart uses the planned count, so an unchanged value redraws nothing.
  if (planned == m_planned) return;
  m_planned = planned;
  renderConsistency();
}

// Stored only: it is read when the image is saved and triggers no redraw.
void ProgressCard::setClientName(const QString& name) { m_clientName = name; }

QString ProgressCard::selectedExercise() const { return m_selected; }

void ProgressCard::selectExercise(const QString& key) {
  // Selecting the current key does nothing. A key that is not among the choices is still kept and
  // drawn, with the key itself shown as the name.
  if (key == m_selected) return;
  m_selected = key;
  const int index = m_picker->findData(key);
  if (index >= 0 && index != m_picker->currentIndex()) {
    // m_filling keeps the picker's index signal from calling back into this method.
    m_filling = true;
    m_picker->setCurrentIndex(index);
    m_filling = false;
  }
  renderExercise();
}

void ProgressCard::setRange(ProgressRange range) {
  // Unlike selectExercise, this never returns early: render calls it with the current range to
  // mark the buttons and redraw the chart.
  m_range = range;
  for (std::size_t i = 0; i < m_rangeButtons.size(); ++i) {
    const bool on = kRanges[i] == range;
    m_rangeButtons[i]->setChecked(on);
    m_rangeButtons[i]->setVariant(on ? kit::Button::Variant::Secondary : kit::Button::Variant::Ghost);
  }
  renderExercise();
}

void ProgressCard::retranslate() {
  m_title->setText(tx("coachDesktop.progress.title"));
  m_save->setText(tx("coachDesktop.progress.saveImage"));
  m_empty->setTitle(tx("coachDesktop.progress.noLogs"));
  m_empty->setDescription(tx("coachDesktop.progress.noLogsDesc"));
  m_exerciseTitle->setText(tx("coachDesktop.progress.exerciseTitle"));
  m_picker->setAccessibleName(tx("coachDesktop.progress.exercise"));
  for (std::size_t i = 0; i < m_rangeButtons.size(); ++i) m_rangeButtons[i]->setText(tx(rangeKey(kRanges[i])));
  m_consistencyTitle->setText(tx("coachDesktop.progress.consistencyTitle"));
  m_consistencyChart->setTitle(tx("coachDesktop.progress.a11y.consistencyChart"));
}

void ProgressCard::render() {
  // Choices are recomputed from the logs at the clock's current time on every render.
  m_choices = exerciseChoices(*m_logs, m_deps.clock.nowMs());
  const bool any = !m_choices.empty();
  m_stack->setCurrentWidget(any ? static_cast<QWidget*>(m_content) : m_empty);
  m_save->setVisible(any);

  m_filling = true;
  m_picker->clear();
  for (const ExerciseChoice& choice : m_choices) {
    // Each entry shows the name and its log count in the translator's locale, e.g. "Squat (12)",
    // and stores the key as item data for findData.
    m_picker->addItem(choice.name + QStringLiteral(" (") + m_deps.translator.locale().toString(choice.logCount) +
                          QLatin1Char(')'),
                      choice.key);
  }
  const auto kept = std::find_if(m_choices.begin(), m_choices.end(),
                                 [this](const ExerciseChoice& c) { return c.key == m_selected; });
  // Keeps the previous selection if it is still a choice, else the first choice, else none; with
  // none, findData returns -1 and the picker shows no item.
  m_selected = kept != m_choices.end() ? kept->key : any ? m_choices.front().key : QString();
  m_picker->setCurrentIndex(m_picker->findData(m_selected));
  m_filling = false;

  setRange(m_range);  // marks the range and draws the exercise
  renderConsistency();
}

const ExerciseSeries& ProgressCard::seriesOf(const QString& key) {
  auto it = m_series.find(key);
  // Computes a key's series on its first request and caches it; later requests read the cache.
  if (it == m_series.end()) it = m_series.insert(key, exerciseSeries(*m_logs, key, m_deps.clock.nowMs()));
  return *it;
}

void ProgressCard::renderExercise() {
  // With no exercise selected, only the chart's data is cleared.
  if (m_selected.isEmpty()) {
    m_exerciseChart->setData({});
    return;
  }
  const QLocale locale = m_deps.translator.locale();
  // Today is the local date of the clock's current time and is the right end of the x axis.
  const QDate today = QDateTime::fromMSecsSinceEpoch(m_deps.clock.nowMs()).date();
  const ExerciseSeries& series = seriesOf(m_selected);
  // Only the range's sessions are plotted; the full series.sessions still sets the axis start when
  // rangeStart gives none, and drives the logged-once note.
  const std::vector<SessionPoint> sessions = sessionsInRange(series.sessions, m_range, today);
  const auto choice = std::find_if(m_choices.begin(), m_choices.end(),
                                   [this](const ExerciseChoice& c) { return c.key == m_selected; });
  // Falls back to the key when the selection is not among the choices.
  const QString exerciseName = choice != m_choices.end() ? choice->name : m_selected;
  m_exerciseHeading->setText(exerciseName + QStringLiteral(" · ") + tx(rangeKey(m_range)));
  m_exerciseChart->setTitle(tx("coachDesktop.progress.a11y.exerciseChart", {{QStringLiteral("exercise"), exerciseName}}));

  const bool bodyweight = series.bodyweight;
  const QString unit = series.unit;
  const auto withUnit = [locale, unit](double value) -> QString {
    return unit.isEmpty() ? number(locale, value) : number(locale, value) + QLatin1Char(' ') + unit;
  };
  const auto reps = [this](double value) -> QString {
    return tx("coachDesktop.progress.reps", {{QStringLiteral("count"), int(std::lround(value))}});
  };
  const auto named = [&](const char* key) -> QString {
    const QString name = tx(key);
    // Adds the unit to a series name, e.g. "Volume (kg)", except for bodyweight exercises or an
    // empty unit.
    return unit.isEmpty() || bodyweight ? name : name + QStringLiteral(" (") + unit + QLatin1Char(')');
  };
  const auto dateText = [locale](double x) { return locale.toString(dayOf(x), QStringLiteral("d MMM yyyy")); };
  // "Best set: 12 sessions, from 60 kg (2 Oct) to 75 kg (14 Dec)".
  const auto describe = [&](const QString& name, const std::vector<kit::ChartPoint>& points,
                            const std::function<QString(double)>& value) {
    if (points.empty()) return QString();
    const auto at = [&](const kit::ChartPoint& p) -> QString { return value(p.y) + QStringLiteral(" (") + dateText(p.x) + u')'; };
    return tx("coachDesktop.progress.a11y.trend",
              {{QStringLiteral("name"), name},
               {QStringLiteral("count"), int(points.size())},
               {QStringLiteral("first"), at(points.front())},
               {QStringLiteral("last"), at(points.back())}});
  };

  kit::ChartData data;
  data.formatX = dateText;
  data.formatY = [locale](double v) { return number(locale, v); };
  data.formatY2 = data.formatY;
  data.emptyText = tx("coachDesktop.progress.noSessionsInRange");
  data.wholeNumbers = bodyweight;  // the left axis counts reps
  // When rangeStart gives no date, the axis starts at the front session's day, or at today if
  // there are no sessions.
  const QDate first = rangeStart(m_range, today).value_or(series.sessions.empty() ? today : series.sessions.front().day);
  data.xMin = double(first.toJulianDay());
  data.xMax = double(today.toJulianDay());
  data.xTicks = dateTicks(locale, first, today);

  kit::ChartSeries best;
  best.name = bodyweight ? tx("coachDesktop.progress.bestSetReps") : named("coachDesktop.progress.bestSet");
  best.colorToken = QStringLiteral("--color-primary");
  // Best-set reps by Julian day, so a weight point's tooltip can also show the reps of that set.
  QHash<qint64, int> bestReps;
  for (const SessionPoint& p : sessions) {
    const double x = double(p.day.toJulianDay());
    // Bodyweight exercises plot best reps and skip sessions with none; weighted ones plot the best
    // weight and skip sessions without one.
    if (bodyweight) {
      if (p.bestReps > 0) best.points.push_back({x, double(p.bestReps)});
    } else if (p.bestWeight) {
      best.points.push_back({x, *p.bestWeight});
      bestReps.insert(p.day.toJulianDay(), p.bestReps);
    }
  }
  if (bodyweight) {
    best.formatValue = [reps](double, double y) { return reps(y); };
    best.accessibleDescription = describe(best.name, best.points, reps);
  } else {
    best.formatValue = [this, withUnit, bestReps](double x, double y) {
      return tx("coachDesktop.progress.setValue",
                {{QStringLiteral("weight"), withUnit(y)},
                 {QStringLiteral("reps"), bestReps.value(std::llround(x))}});
    };
    best.accessibleDescription = describe(best.name, best.points, withUnit);
  }
  data.series.push_back(std::move(best));

  // The one-rep-max line is only for weighted exercises, and is added only when some session has a
  // value.
  if (!bodyweight) {
    kit::ChartSeries oneRm;
    oneRm.name = named("coachDesktop.progress.oneRepMax");
    oneRm.colorToken = QStringLiteral("--color-success");
    for (const SessionPoint& p : sessions) {
      if (p.oneRepMax) oneRm.points.push_back({double(p.day.toJulianDay()), *p.oneRepMax});
    }
    oneRm.formatValue = [withUnit](double, double y) { return withUnit(y); };
    oneRm.accessibleDescription = describe(oneRm.name, oneRm.points, withUnit);
    if (!oneRm.points.empty()) data.series.push_back(std::move(oneRm));
  }

  kit::ChartSeries volume;
  volume.kind = kit::ChartSeries::Kind::Bars;
  // Volume uses the secondary axis, so its scale does not flatten the lines on the primary axis.
  volume.secondaryAxis = true;
  volume.name = bodyweight ? tx("coachDesktop.progress.volumeReps") : named("coachDesktop.progress.volume");
  volume.colorToken = QStringLiteral("--color-secondary");
  volume.fill = 0.4;  // behind the lines, which carry the story
  // Every session in range gets a bar, even with zero volume.
  for (const SessionPoint& p : sessions) volume.points.push_back({double(p.day.toJulianDay()), p.volume});
  if (bodyweight) {
    volume.formatValue = [reps](double, double y) { return reps(y); };
    volume.accessibleDescription = describe(volume.name, volume.points, reps);
  } else {
    volume.formatValue = [withUnit](double, double y) { return withUnit(y); };
    volume.accessibleDescription = describe(volume.name, volume.points, withUnit);
  }
  data.series.push_back(std::move(volume));
  m_exerciseChart->setData(std::move(data));

  QStringList notes;
  // Counted over the whole series, not the range, so the note means one session ever.
  if (series.sessions.size() == 1) notes << tx("coachDesktop.progress.loggedOnce");
  if (bodyweight) notes << tx("coachDesktop.progress.bodyweightNote");
  m_exerciseNote->setText(notes.join(QLatin1Char(' ')));
  m_exerciseNote->setVisible(!notes.isEmpty());
}

void ProgressCard::renderConsistency() {
  const QLocale locale = m_deps.translator.locale();
  // One bucket per week, with the current week last. On this chart, x values are bucket indexes,
  // not days.
  const std::vector<WeekBucket> weeks = weeklySessions(*m_logs, m_deps.clock.nowMs());
  const int last = int(weeks.size()) - 1;
  // Tooltip label for an x index: the current week reads as this week, and the others by their
  // Monday.
  const auto weekText = [this, locale, weeks, last](double x) {
    const int i = std::clamp(int(std::lround(x)), 0, last);
    return i == last ? tx("coachDesktop.progress.thisWeek")
                     : tx("coachDesktop.progress.weekOf",
                          {{QStringLiteral("date"), locale.toString(weeks[std::size_t(i)].monday, QStringLiteral("d MMM"))}});
  };

  kit::ChartData data;
  data.primaryFromZero = true;
  data.wholeNumbers = true;
  data.markedX = double(last);
  data.formatX = weekText;
  data.formatY = [locale](double v) { return locale.toString(int(std::lround(v))); };
  // Labels every second week, counting back from the current one and inserting at the front so the
  // ticks stay ascending; for example, last 7 gives 1, 3, 5, 7.
  for (int i = last; i >= 0; i -= 2) {
    data.xTicks.insert(data.xTicks.begin(),
                       {double(i), i == last ? tx("coachDesktop.progress.thisWeek")
                                             : locale.toString(weeks[std::size_t(i)].monday, QStringLiteral("d MMM"))});
  }

  kit::ChartSeries sessions;
  sessions.kind = kit::ChartSeries::Kind::Bars;
  sessions.name = tx("coachDesktop.progress.sessions");
  sessions.colorToken = QStringLiteral("--color-primary");
  QStringList values;
  for (int i = 0; i <= last; ++i) {
    sessions.points.push_back({double(i), double(weeks[std::size_t(i)].sessions)});
    // The same counts, in locale digits, go into the accessible description.
    values << locale.toString(weeks[std::size_t(i)].sessions);
  }
  sessions.formatValue = [locale](double, double y) { return locale.toString(int(std::lround(y))); };
  sessions.accessibleDescription = tx("coachDesktop.progress.a11y.weeks",
                                      {{QStringLiteral("name"), sessions.name},
                                       {QStringLiteral("values"), values.join(QStringLiteral(", "))}});
  data.series.push_back(std::move(sessions));

  // With a plan, a dashed flat line at the planned count spans every week; without one, the note
  // below is shown instead.
  if (m_planned > 0) {
    kit::ChartSeries planned;
    planned.name = tx("coachDesktop.progress.planned");
    planned.colorToken = QStringLiteral("--color-warning");
    planned.dashed = true;
    for (int i = 0; i <= last; ++i) planned.points.push_back({double(i), double(m_planned)});
    planned.formatValue = [locale](double, double y) { return locale.toString(int(std::lround(y))); };
    planned.accessibleDescription = tx("coachDesktop.progress.a11y.planned", {{QStringLiteral("count"), m_planned}});
    data.series.push_back(std::move(planned));
  }
  m_consistencyChart->setData(std::move(data));
  m_consistencyNote->setText(m_planned > 0 ? QString() : tx("coachDesktop.progress.noPlan"));
  m_consistencyNote->setVisible(m_planned <= 0);
}

QString ProgressCard::saveImage() {
  try {
    // The charts on the card's own surface with a margin, as they look on screen.
    const int margin = kit::rem(1);
    // The pixmap holds device pixels but is painted in logical coordinates: an area W×H with
    // margin m gives (W+2m)×(H+2m) logical, and twice that in pixels at ratio 2.
    const qreal ratio = devicePixelRatioF();
    QPixmap pixmap((m_shareArea->size() + QSize(2 * margin, 2 * margin)) * ratio);
    pixmap.setDevicePixelRatio(ratio);
    // The surface fill stands in for the widget background, which DrawChildren alone does not
    // paint.
    pixmap.fill(kit::Theme::of(*this).color(u"--color-surface"));
    {
      QPainter painter(&pixmap);
      m_shareArea->render(&painter, QPoint(margin, margin), QRegion(), QWidget::DrawChildren);
    }
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    // An encoding failure goes to the catch like any other error.
    if (!pixmap.save(&buffer, "PNG")) throw std::runtime_error("PNG encoding failed");
    const auto choice = std::find_if(m_choices.begin(), m_choices.end(),
                                     [this](const ExerciseChoice& c) { return c.key == m_selected; });
    // The file name joins progress, the client name and the exercise name (when present) with
    // hyphens, e.g. progress-<client>-<exercise>.png, before safeDownloadName.
    QStringList parts{QStringLiteral("progress")};
    if (!m_clientName.isEmpty()) parts << m_clientName;
    if (choice != m_choices.end()) parts << choice->name;
    const QString name = routines::safeDownloadName(parts.join(QLatin1Char('-')) + QStringLiteral(".png"));
    // An empty download folder uses saveDownload's own default location.
    const QString path = m_deps.downloadFolder.isEmpty() ? routines::saveDownload(bytes, name)
                                                         : routines::saveDownload(bytes, name, m_deps.downloadFolder);
    Q_EMIT imageSaved(path);
    return path;
  } catch (const std::exception& error) {
    // Details go to the log; listeners get only the generic translated message, and the empty
    // return marks the failure.
    qWarning().noquote() << "Saving the progress image failed:" << errorMessage(error);
    Q_EMIT imageSaveFailed(tx("errors.generic"));
    return {};
  }
}

}  // namespace novaro::clients
