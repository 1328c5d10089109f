// The dashboard's attention list and the inbox panel with many entries: filling the model,
// and the first paint of a fresh list. The paint must not grow with the entries: only the
// rows on screen are laid out and painted.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QJsonObject>
#include <QPixmap>

#include "clients/AttentionListModel.h"
#include "i18n/Translator.h"
#include "kit/RowDelegate.h"
#include "kit/RowListView.h"
#include "kit/Theme.h"
#include "lib/util/Clock.h"
#include "notifications/InboxEntryDelegate.h"
#include "notifications/InboxListModel.h"

using namespace novaro;

namespace {

// This fixed instant drives both the inbox clock and the entry timestamps, so every run sees the
// same entry ages.
constexpr qint64 kNowMs = 1'781'000'000'000;

std::vector<clients::AttentionRow> attentionRows(int count) {
  std::vector<clients::AttentionRow> rows;
  rows.reserve(std::size_t(count));
  for (int i = 0; i < count; ++i) {
    clients::AttentionRow row;
    row.clientId = QStringLiteral("client-%1").arg(i);
    row.name = QStringLiteral("Client Number %1").arg(i);
    row.reasons.push_back({clients::AttentionReason::Kind::NoRoutine, 0});
    // Every third client, that is i = 0, 3, 6 and so on, gets a second reason on top of NoRoutine.
    if (i % 3 == 0) row.reasons.push_back({clients::AttentionReason::Kind::Hard, 2});
    rows.push_back(std::move(row));
  }
  return rows;
}

QList<notifications::InboxEntry> inboxEntries(int count) {
  QList<notifications::InboxEntry> entries;
  entries.reserve(count);
  for (int i = 0; i < count; ++i) {
    notifications::InboxEntry entry;
    entry.id = QStringLiteral("n-%1").arg(i);
    entry.type = QStringLiteral("client_hard_rating");
    entry.data = QJsonObject{{QStringLiteral("clientName"), QStringLiteral("Client %1").arg(i)},
                             {QStringLiteral("exerciseName"), QStringLiteral("Back squat")}};
    // Each entry was received ten minutes (600,000 ms) before the previous one, so the list runs
    // newest first. Odd entries are marked read at the moment they arrived.
    entry.receivedAt = kNowMs - qint64(i) * 600'000;
    if (i % 2) entry.readAt = entry.receivedAt;
    entries.append(entry);
  }
  return entries;
}

// Builds a list over `model` the size of the dashboard's card and paints it once.
void firstPaint(QAbstractItemModel& model, QAbstractItemDelegate* delegate, int maxHeight) {
  kit::RowListView view;
  view.setItemDelegate(delegate);
  // The caller passes a new delegate on each call. Parenting it to the view deletes it together
  // with the view when firstPaint returns.
  delegate->setParent(&view);
  view.setModel(&model);
  view.setMaximumContentHeight(maxHeight);
  view.resize(900, maxHeight);
  // grab() renders the view into a pixmap, which forces its layout and paint to happen now.
  // DoNotOptimize keeps the result from being discarded.
  QPixmap picture = view.grab();
  benchmark::DoNotOptimize(picture);
}

void BM_AttentionListFill(benchmark::State& state) {
  i18n::Translator translator;
  clients::AttentionListModel model(translator);
  const auto rows = attentionRows(int(state.range(0)));
  // The rows are built once, outside the loop, so only setRows is timed, with the same vector in
  // every iteration.
  for (auto _ : state) model.setRows(rows);
}
// The arguments are the number of rows. Comparing the paint benchmarks across 20, 200 and 2000
// rows shows whether the paint cost grows with the list.
BENCHMARK(BM_AttentionListFill)->Arg(20)->Arg(200)->Arg(2000)->Unit(benchmark::kMicrosecond);

void BM_AttentionListFirstPaint(benchmark::State& state) {
  i18n::Translator translator;
  clients::AttentionListModel model(translator);
  model.setRows(attentionRows(int(state.range(0))));
  // The model is filled once. Each iteration then builds a fresh view and delegate over it and
  // paints that view once.
  for (auto _ : state) firstPaint(model, new kit::ActionRowDelegate, 480);
}
BENCHMARK(BM_AttentionListFirstPaint)->Arg(20)->Arg(200)->Arg(2000)->Unit(benchmark::kMillisecond);

void BM_InboxFill(benchmark::State& state) {
  i18n::Translator translator;
  ManualClock clock(kNowMs);
  notifications::InboxListModel model(translator, clock);
  const auto entries = inboxEntries(int(state.range(0)));
  for (auto _ : state) model.setEntries(entries, false);
}
BENCHMARK(BM_InboxFill)->Arg(20)->Arg(200)->Arg(2000)->Unit(benchmark::kMicrosecond);

void BM_InboxFirstPaint(benchmark::State& state) {
  i18n::Translator translator;
  ManualClock clock(kNowMs);
  notifications::InboxListModel model(translator, clock);
  model.setEntries(inboxEntries(int(state.range(0))), false);
  for (auto _ : state) firstPaint(model, new notifications::InboxEntryDelegate, 700);
}
BENCHMARK(BM_InboxFirstPaint)->Arg(20)->Arg(200)->Arg(2000)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  kit::Theme::light().apply(app);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
