#pragma once

// The printed routine: a complete HTML page with its own style, one section
// per day and a table of the day's programmed sets.

#include <QString>
#include <optional>

#include "lib/routines/RoutineModel.h"

namespace novaro::i18n {
class FixedTranslator;
}

namespace novaro::routines {

// & < > " ' as &amp; &lt; &gt; &quot; &#39;.
QString escapeHtml(const QString& text);

// The page: title and heading from the routine name (or "Routine"), an
// optional subtitle, then per day its label and a table whose first cell per
// exercise holds the name and spans all of the exercise's rows.
QString routinePrintHtml(const Routine& routine, const i18n::FixedTranslator& tr,
                         const std::optional<QString>& subtitle = std::nullopt);

}  // namespace novaro::routines
