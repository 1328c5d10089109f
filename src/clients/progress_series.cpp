/*
 * Parses the free-text weights and reps that clients log, turns each log into sets, and builds
 * from those sets the exercise list, one exercise's per-day session points and the weekly session
 * counts. Exercise names are matched by exerciseKey, computed once per distinct spelling through a
 * KeyCache local to each call. Each builder skips logs completed after nowMs. Days come from
 * LocalDays in exerciseSeries and from local midnights in weeklySessions.
 */
#include "clients/progress_series.h"

#include <QDateTime>
#include <QHash>
#include <algorithm>
#include <bit>
#include <cstdint>

#include "clients/local_days.h"

namespace novaro::clients {

namespace {

bool isDigit(QChar c) { return c >= u'0' && c <= u'9'; }

// Reads an unsigned decimal number at `pos` ("72", "72.5", "72,5"); advances `pos`.
std::optional<double> readNumber(QStringView text, qsizetype& pos) {
  const qsizetype start = pos;
  double value = 0;
  while (pos < text.size() && isDigit(text[pos])) value = value * 10 + (text[pos++].unicode() - u'0');
  if (pos == start) return std::nullopt;
  // A separator counts only with a digit after it, so "72." stops at the dot with 72, while "72,5"
  // adds 5 × 0.1 for 72.5.
  if (pos + 1 < text.size() && (text[pos] == u'.' || text[pos] == u',') && isDigit(text[pos + 1])) {
    ++pos;
    double scale = 0.1;
    while (pos < text.size() && isDigit(text[pos])) {
      value += (text[pos++].unicode() - u'0') * scale;
      scale /= 10;
    }
  }
  return value;
}

qsizetype skipBlanks(QStringView text, qsizetype pos) {
  while (pos < text.size() && text[pos].isSpace()) ++pos;
  return pos;
}

// Name -> key, so that each distinct spelling is folded once.
class KeyCache {
 public:
  const QString& keyOf(const QString& name) {
    auto it = m_keys.constFind(name);
    if (it == m_keys.constEnd()) it = m_keys.insert(name, exerciseKey(name));
    return *it;
  }

 private:
  QHash<QString, QString> m_keys;
};

// A log completed exactly at nowMs is not in the future.
bool isFuture(const ExerciseLogRecord& log, qint64 nowMs) { return log.completedAt.toMSecsSinceEpoch() > nowMs; }

// The best of two sets: heavier wins, then more reps.
bool betterSet(const ProgressSet& a, const ProgressSet& b) {
  // A set without a weight compares as 0. Equal weight and reps give false, so the set found first
  // stays best.
  const double wa = a.weight.value_or(0);
  const double wb = b.weight.value_or(0);
  if (wa != wb) return wa > wb;
  return a.reps > b.reps;
}

}  // namespace

std::optional<double> parseWeight(QStringView text) {
  qsizetype pos = skipBlanks(text, 0);
  const auto value = readNumber(text, pos);
  // " 72.5 kg" gives 72.5; "0 kg" and text without a leading number give none.
  if (!value || *value <= 0) return std::nullopt;
  return value;
}

QString weightUnit(QStringView text) {
  qsizetype pos = skipBlanks(text, 0);
  if (!readNumber(text, pos)) return {};
  pos = skipBlanks(text, pos);
  // Letters end at the first non-letter, so "72.5kg" and "72.5 kg." both give "kg".
  qsizetype end = pos;
  while (end < text.size() && text[end].isLetter()) ++end;
  return text.mid(pos, end - pos).toString().toLower();
}

std::vector<int> parseReps(QStringView text) {
  std::vector<int> reps;
  qsizetype pos = skipBlanks(text, 0);
  while (pos < text.size()) {
    qsizetype numberEnd = pos;
    while (numberEnd < text.size() && isDigit(text[numberEnd])) ++numberEnd;
    // A non-digit where a number should start, or more than six digits, makes the whole text
    // unreadable: "10,,8" gives {}.
    if (numberEnd == pos || numberEnd - pos > 6) return {};
    reps.push_back(text.mid(pos, numberEnd - pos).toInt());
    pos = skipBlanks(text, numberEnd);
    if (pos == text.size()) break;
    if (text[pos] == u'-') {
      // A range: the lower end is what was surely done.
      return reps.size() == 1 ? reps : std::vector<int>{};
    }
    // Trailing text is tolerated after a single number ("10 reps" gives {10}) but not after a
    // list.
    if (text[pos] != u',' && text[pos] != u'/') return reps.size() == 1 ? reps : std::vector<int>{};
    pos = skipBlanks(text, pos + 1);
  }
  return reps;
}

std::optional<double> epleyOneRepMax(double weight, int reps) {
  // The check !(weight > 0) also rejects NaN. For example, 100 for 5 reps gives 100 × (1 + 5/30) ≈
  // 116.7.
  if (reps < EPLEY_MIN_REPS || reps > EPLEY_MAX_REPS || !(weight > 0)) return std::nullopt;
  return weight * (1.0 + reps / 30.0);
}

std::vector<ProgressSet> progressSets(const ExerciseLogRecord& log) {
  std::vector<ProgressSet> sets;
  // Set logs replace the totals fields entirely. A weight text that does not parse leaves that set
  // without a weight, and actualReps is taken as is.
  if (!log.setLogs.empty()) {
    sets.reserve(log.setLogs.size());
    for (const SetLogEntry& entry : log.setLogs) {
      sets.push_back({entry.actualReps, entry.actualWeight ? parseWeight(*entry.actualWeight) : std::nullopt});
    }
    return sets;
  }
  const std::optional<double> weight = log.weightUsed ? parseWeight(*log.weightUsed) : std::nullopt;
  const std::vector<int> reps = parseReps(log.repsCompleted);
  // "10/10/8" at "60 kg" gives three sets of 10, 10 and 8 at 60; setsCompleted is ignored here.
  if (reps.size() > 1) {
    for (int r : reps) sets.push_back({r, weight});
  } else if (reps.size() == 1) {
    // Sets not recorded but reps are: one set was done at least.
    const int count = std::max(1, log.setsCompleted);
    // "10" with setsCompleted 3 gives three sets of 10, and setsCompleted 0 or below gives one.
    // Unreadable reps give no sets at all.
    sets.assign(std::size_t(count), ProgressSet{reps.front(), weight});
  }
  return sets;
}

QString exerciseKey(const QString& name) {
  // Compatibility decomposition splits an accented letter into its base letter plus a non-spacing
  // mark, which the loop drops.
  const QString decomposed = name.normalized(QString::NormalizationForm_KD);
  QString out;
  out.reserve(decomposed.size());
  bool blank = false;
  for (QChar c : decomposed) {
    if (c.category() == QChar::Mark_NonSpacing) continue;
    if (c.isSpace()) {
      // A run of blanks becomes one space, written only before the next kept character, so leading
      // and trailing blanks vanish.
      blank = !out.isEmpty();
      continue;
    }
    if (blank) out.append(u' ');
    blank = false;
    out.append(c);
  }
  return out.toCaseFolded();
}

std::vector<ExerciseChoice> exerciseChoices(const std::vector<ExerciseLogRecord>& logs, qint64 nowMs) {
  KeyCache keys;
  QHash<QString, int> indexOf;
  std::vector<ExerciseChoice> choices;
  std::vector<QHash<QString, int>> spellings;
  for (const ExerciseLogRecord& log : logs) {
    if (isFuture(log, nowMs)) continue;
    const QString& key = keys.keyOf(log.exerciseName);
    // A name that folds to nothing, such as only blanks, is left out.
    if (key.isEmpty()) continue;
    auto it = indexOf.constFind(key);
    if (it == indexOf.constEnd()) {
      it = indexOf.insert(key, int(choices.size()));
      choices.push_back({key, {}, 0});
      spellings.emplace_back();
    }
    ++choices[std::size_t(*it)].logCount;
    // spellings runs parallel to choices by index and counts each raw spelling of the key.
    ++spellings[std::size_t(*it)][log.exerciseName];
  }
  for (std::size_t i = 0; i < choices.size(); ++i) {
    int best = -1;
    for (auto s = spellings[i].constBegin(); s != spellings[i].constEnd(); ++s) {
      // The most used spelling wins, and a tie goes to the spelling that sorts first. Because best
      // starts at -1, the first spelling always replaces the empty name.
      if (s.value() > best || (s.value() == best && s.key() < choices[i].name)) {
        best = s.value();
        choices[i].name = s.key();
      }
    }
  }
  std::sort(choices.begin(), choices.end(), [](const ExerciseChoice& a, const ExerciseChoice& b) {
    if (a.logCount != b.logCount) return a.logCount > b.logCount;
    return a.key < b.key;
  });
  return choices;
}

ExerciseSeries exerciseSeries(const std::vector<ExerciseLogRecord>& logs, const QString& key, qint64 nowMs) {
  ExerciseSeries series;
  series.key = key;
  KeyCache keys;
  struct DaySets {
    QDate day;
    std::vector<ProgressSet> sets;
  };
  std::vector<DaySets> days;
  QHash<qint64, std::size_t> dayIndex;  // Julian day -> entry of `days`
  // Weights as written, counted before their units are read: a long history repeats a
  // handful of spellings.
  QHash<QString, int> weightCounts;
  const LocalDays localDays;
  for (const ExerciseLogRecord& log : logs) {
    // key must itself be an exerciseKey result, since it is compared with folded names.
    if (isFuture(log, nowMs) || keys.keyOf(log.exerciseName) != key) continue;
    // Logs on the same local day add their sets to one shared DaySets entry.
    const QDate day = localDays.dateOf(log.completedAt.toMSecsSinceEpoch());
    auto found = dayIndex.constFind(day.toJulianDay());
    if (found == dayIndex.constEnd()) {
      found = dayIndex.insert(day.toJulianDay(), days.size());
      days.push_back({day, {}});
    }
    std::vector<ProgressSet>& daySets = days[*found].sets;
    const std::vector<ProgressSet> sets = progressSets(log);
    daySets.insert(daySets.end(), sets.begin(), sets.end());
    // Weight texts are counted from the same source progressSets reads. Text with no leading
    // number gives an empty unit, which never wins.
    if (!log.setLogs.empty()) {
      for (const SetLogEntry& entry : log.setLogs) {
        if (entry.actualWeight) ++weightCounts[*entry.actualWeight];
      }
    } else if (log.weightUsed) {
      ++weightCounts[*log.weightUsed];
    }
  }
  QHash<QString, int> unitCounts;
  for (auto w = weightCounts.constBegin(); w != weightCounts.constEnd(); ++w) unitCounts[weightUnit(w.key())] += w.value();
  for (const DaySets& d : days) {
    for (const ProgressSet& set : d.sets) {
      // The series stays bodyweight unless some set has both a weight and positive reps.
      if (set.weight && set.reps > 0) series.bodyweight = false;
    }
  }
  int unitBest = 0;
  for (auto u = unitCounts.constBegin(); u != unitCounts.constEnd(); ++u) {
    // The most written non-empty unit wins, with ties going to the one that sorts first. Without
    // any unit, the unit stays empty.
    if (!u.key().isEmpty() && (u.value() > unitBest || (u.value() == unitBest && u.key() < series.unit))) {
      unitBest = u.value();
      series.unit = u.key();
    }
  }

  series.sessions.reserve(days.size());
  for (const DaySets& d : days) {
    SessionPoint point;
    point.day = d.day;
    std::optional<ProgressSet> best;
    for (const ProgressSet& set : d.sets) {
      if (set.reps <= 0) continue;  // checked off without doing it
      if (!best || betterSet(set, *best)) best = set;
      if (set.weight) {
        // An empty optional compares below any value, so the first estimate always replaces none.
        if (const auto estimate = epleyOneRepMax(*set.weight, set.reps); estimate && estimate > point.oneRepMax)
          point.oneRepMax = estimate;
      }
      // A weighted series counts unweighted sets as 0. For example, sets of 10 × 60 and 8 × 60
      // give 1080.
      point.volume += series.bodyweight ? set.reps : set.reps * set.weight.value_or(0);
    }
    if (best) {
      // bestWeight stays none when the best set carries no weight.
      point.bestWeight = best->weight;
      point.bestReps = best->reps;
    }
    series.sessions.push_back(point);
  }
  // Logs come newest first from the store, but order is not relied on.
  std::sort(series.sessions.begin(), series.sessions.end(),
            [](const SessionPoint& a, const SessionPoint& b) { return a.day < b.day; });
  return series;
}

std::optional<QDate> rangeStart(ProgressRange range, QDate today) {
  switch (range) {
    // Weeks4 spans 28 days counting today, and Weeks12 spans 84. Months6 starts the day after the
    // same date six months back.
    case ProgressRange::Weeks4: return today.addDays(-4 * 7 + 1);
    case ProgressRange::Weeks12: return today.addDays(-12 * 7 + 1);
    case ProgressRange::Months6: return today.addMonths(-6).addDays(1);
    case ProgressRange::All: return std::nullopt;
  }
  return std::nullopt;
}

std::vector<SessionPoint> sessionsInRange(const std::vector<SessionPoint>& sessions, ProgressRange range,
                                          QDate today) {
  const std::optional<QDate> start = rangeStart(range, today);
  if (!start) return sessions;
  // Binary search needs sessions sorted oldest first. The result starts at the first session on or
  // after the start day.
  const auto first = std::lower_bound(sessions.begin(), sessions.end(), *start,
                                      [](const SessionPoint& p, const QDate& day) { return p.day < day; });
  return {first, sessions.end()};
}

std::vector<WeekBucket> weeklySessions(const std::vector<ExerciseLogRecord>& logs, qint64 nowMs, int weeks) {
  std::vector<WeekBucket> buckets;
  if (weeks <= 0) return buckets;
  const QDate today = QDateTime::fromMSecsSinceEpoch(nowMs).date();
  // dayOfWeek gives 1 for Monday. With today a Wednesday and 12 weeks, this adds 1 − 3 − 77 = −79
  // days, landing on the Monday eleven weeks earlier.
  const QDate firstMonday = today.addDays(1 - today.dayOfWeek() - 7 * qint64(weeks - 1));
  // Local midnights of every day shown and the day after: a log falls between two of them
  // whatever daylight-saving change lies in between.
  const int dayCount = weeks * 7;
  std::vector<qint64> starts(std::size_t(dayCount) + 1);
  for (int i = 0; i <= dayCount; ++i) starts[std::size_t(i)] = firstMonday.addDays(i).startOfDay().toMSecsSinceEpoch();
  std::vector<std::uint8_t> trainedDays(std::size_t(weeks), 0);  // one bit per weekday
  for (const ExerciseLogRecord& log : logs) {
    const qint64 ms = log.completedAt.toMSecsSinceEpoch();
    // The last midnight closes the final day shown, so logs at or after it are skipped, as are
    // those before the first Monday or after now.
    if (ms > nowMs || ms < starts.front() || ms >= starts.back()) continue;
    // upper_bound finds the first midnight after ms, and one less is the day holding it. For
    // example, a log between starts[9] and starts[10] is day 9, which is week 1, bit 2.
    const int day = int(std::upper_bound(starts.begin(), starts.end(), ms) - starts.begin()) - 1;
    // Several logs on one day set the same bit, so popcount counts distinct days, at most 7 per
    // week.
    trainedDays[std::size_t(day / 7)] |= std::uint8_t(1u << (day % 7));
  }
  buckets.reserve(std::size_t(weeks));
  for (int w = 0; w < weeks; ++w) {
    // Only the last bucket, the week holding today, is current.
    buckets.push_back({firstMonday.addDays(7 * w), std::popcount(trainedDays[std::size_t(w)]), w == weeks - 1});
  }
  return buckets;
}

}  // namespace novaro::clients
