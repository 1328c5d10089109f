#pragma once

#include <QList>
#include <QString>
#include <functional>
#include <optional>

// The search palette's entries and filter, free of widgets.
namespace novaro::shell {

enum class PaletteCategory { Clients, Routines, Actions };

struct PaletteEntry {
  QString id;  // unique in the palette
  QString label;
  QString description;  // empty: no second line
  PaletteCategory category = PaletteCategory::Actions;
  QString path;  // where choosing it navigates

  bool operator==(const PaletteEntry&) const = default;
};

using PaletteTranslate = std::function<QString(const QString& key)>;

// The four fixed actions, in their order.
QList<PaletteEntry> paletteActions(const PaletteTranslate& tr);

// One client relation: label the full name, else the e-mail, else empty.
PaletteEntry clientPaletteEntry(const QString& relationId, const QString& fullName, const QString& email,
                                const QString& clientProfileId);
PaletteEntry routinePaletteEntry(const QString& routineId, const QString& name, bool active,
                                 const PaletteTranslate& tr);

// Clients first, then routines, then actions, each keeping its own order.
QList<PaletteEntry> orderedPaletteEntries(const QList<PaletteEntry>& entries);

// A blank query keeps everything; otherwise the entries whose lower-cased label or
// description contains the lower-cased query, which is not trimmed.
QList<PaletteEntry> filterPaletteEntries(const QList<PaletteEntry>& entries, const QString& query);

// The selection after Down / Up over `count` results; nothing when there are none.
std::optional<int> paletteSelectionAfterDown(std::optional<int> selected, int count);
std::optional<int> paletteSelectionAfterUp(std::optional<int> selected, int count);

}  // namespace novaro::shell
