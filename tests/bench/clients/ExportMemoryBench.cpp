// The exercise-log workbook at 5,000 and 50,000 rows: how long it takes and how much memory
// the writer needs on top of the rows it is given. The rows are built first; then the peak
// resident size is reset (Linux clear_refs) so the peak that follows is the writer's own.
// The "writer_peak_MiB" counter should stay flat while the rows grow tenfold.
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <QDateTime>
#include <QFile>

#include "routines/ExportTable.h"
#include "routines/workbook_writer.h"

namespace {

using namespace novaro::routines;

ExportTable logsTable(int rows) {
  ExportTable table;
  table.headers = {QStringLiteral("Date"), QStringLiteral("Exercise"), QStringLiteral("Sets"),
                   QStringLiteral("Reps"), QStringLiteral("Weight"), QStringLiteral("Difficulty"),
                   QStringLiteral("Notes")};
  table.rows.reserve(rows);
  for (int i = 0; i < rows; ++i) {
    table.rows.append({QStringLiteral("2026-%1-%2").arg(1 + i % 12, 2, 10, QChar(u'0')).arg(1 + i % 28, 2, 10, QChar(u'0')),
                       QStringLiteral("Exercise %1").arg(i % 150), qint64(3 + i % 3), QStringLiteral("10, 10, 8"),
                       QStringLiteral("%1 kg").arg(20 + i % 60),
                       QString::fromLatin1(i % 3 == 0 ? "Hard" : "Medium"),
                       i % 4 == 0 ? ExportCell(QStringLiteral("Felt strong today, knee fine %1").arg(i)) : ExportCell()});
  }
  return table;
}

// Kilobytes of the process's status line `key` ("VmRSS", "VmHWM").
long statusKb(const char* key) {
  QFile status(QStringLiteral("/proc/self/status"));
  if (!status.open(QIODevice::ReadOnly)) return -1;
  for (const QByteArray& line : status.readAll().split('\n')) {
    if (line.startsWith(key)) return line.mid(line.indexOf(':') + 1).trimmed().split(' ').first().toLong();
  }
  return -1;
}

bool resetPeak() {
  QFile refs(QStringLiteral("/proc/self/clear_refs"));
  return refs.open(QIODevice::WriteOnly) && refs.write("5") == 1;
}

void BM_LogsWorkbook(benchmark::State& state) {
  const ExportTable table = logsTable(static_cast<int>(state.range(0)));
  const QDateTime created = QDateTime::fromSecsSinceEpoch(1'800'000'000);
  long writerPeakKb = 0;
  qsizetype bytes = 0;
  for (auto _ : state) {
    state.PauseTiming();
    malloc_trim(0);
    const bool measured = resetPeak();
    const long before = statusKb("VmRSS");
    state.ResumeTiming();
    const QByteArray file = writeWorkbook(table, QStringLiteral("Client"), created);
    state.PauseTiming();
    if (measured) writerPeakKb = std::max(writerPeakKb, statusKb("VmHWM") - before);
    bytes = file.size();
    state.ResumeTiming();
  }
  state.counters["rows"] = static_cast<double>(state.range(0));
  state.counters["writer_peak_MiB"] = static_cast<double>(writerPeakKb) / 1024.0;
  state.counters["file_KiB"] = static_cast<double>(bytes) / 1024.0;
}
BENCHMARK(BM_LogsWorkbook)->Arg(5'000)->Arg(50'000)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
