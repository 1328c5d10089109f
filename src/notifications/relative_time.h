#pragma once

// How long ago an inbox entry arrived, worded by ICU's relative-time formatter in the
// interface language ("now", "5 minutes ago", "yesterday", "last week"...).

#include <QString>
#include <QtGlobal>

namespace novaro::notifications {

enum class RelativeUnit { Now, Minutes, Hours, Days, Weeks, Months };

struct RelativeSpan {
  RelativeUnit unit = RelativeUnit::Now;
  int amount = 0;  // whole units back from now; 0 for Now

  bool operator==(const RelativeSpan&) const = default;
};

// Under a minute: now; under an hour: minutes; on the same local day: hours; otherwise by
// whole local calendar days: under 14 days, under 60 weeks (days / 7), else months
// (days / 30). A time after `nowMs` (a skewed clock) reads as now.
RelativeSpan relativeSpan(qint64 thenMs, qint64 nowMs);

// The span in `language` (a BCP 47 code); a language ICU has no data for reads in English.
// Wording is numeric only where the language has no word for it ("yesterday" vs "2 days ago").
QString formatRelativeSpan(const RelativeSpan& span, const QString& language);
QString relativeTime(qint64 thenMs, qint64 nowMs, const QString& language);

}  // namespace novaro::notifications
