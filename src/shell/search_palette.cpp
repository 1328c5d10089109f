/*
 * Builds the search palette's entries and does its ordering, filtering and keyboard selection as
 * plain functions over lists, free of widgets. Entries come from the fixed actions plus one per
 * client and routine, with ids prefixed by their kind so a client and a routine sharing an id stay
 * distinct.
 */
#include "shell/search_palette.h"

namespace novaro::shell {

QList<PaletteEntry> paletteActions(const PaletteTranslate& tr) {
  // tr is captured by reference and called at once while the list is built.
  const auto action = [&](const char* id, const char* key, const char* path) {
    return PaletteEntry{QString::fromLatin1(id), tr(QString::fromLatin1(key)), QString(), PaletteCategory::Actions,
                        QString::fromLatin1(path)};
  };
  return {action("action-new-routine", "trainer.newRoutine", "/routines/new"),
          action("action-clients", "trainer.clients", "/clients"),
          action("action-routines", "trainer.routines", "/routines"),
          action("action-settings", "settings.title", "/settings")};
}

PaletteEntry clientPaletteEntry(const QString& relationId, const QString& fullName, const QString& email,
                                const QString& clientProfileId) {
  // The id uses the relation id but the path uses the client profile id; with both name and e-mail
  // empty the label is empty.
  return PaletteEntry{QStringLiteral("client-") + relationId, !fullName.isEmpty() ? fullName : email, email,
                      PaletteCategory::Clients, QStringLiteral("/clients/") + clientProfileId};
}

PaletteEntry routinePaletteEntry(const QString& routineId, const QString& name, bool active,
                                 const PaletteTranslate& tr) {
  return PaletteEntry{QStringLiteral("routine-") + routineId, name,
                      tr(active ? QStringLiteral("status.active") : QStringLiteral("status.inactive")),
                      PaletteCategory::Routines, QStringLiteral("/routines/") + routineId};
}

QList<PaletteEntry> orderedPaletteEntries(const QList<PaletteEntry>& entries) {
  QList<PaletteEntry> out;
  out.reserve(entries.size());
  // One pass per category keeps each category's own order; these three are every category the enum
  // has, so no entry is lost.
  for (const auto category : {PaletteCategory::Clients, PaletteCategory::Routines, PaletteCategory::Actions})
    for (const auto& e : entries)
      if (e.category == category) out.append(e);
  return out;
}

QList<PaletteEntry> filterPaletteEntries(const QList<PaletteEntry>& entries, const QString& query) {
  if (query.trimmed().isEmpty()) return entries;
  // Only the blank check trims: "   " keeps everything, while " ab" matches "x ab" but not "ab".
  const QString needle = query.toLower();
  QList<PaletteEntry> out;
  for (const auto& e : entries)
    if (e.label.toLower().contains(needle) || e.description.toLower().contains(needle)) out.append(e);
  return out;
}

std::optional<int> paletteSelectionAfterDown(std::optional<int> selected, int count) {
  if (count <= 0) return std::nullopt;
  if (!selected) return 0;
  // Stops at the last result without wrapping: selected 2 with count 3 stays 2, and an
  // out-of-range 5 with count 3 also gives 2.
  return std::min(*selected + 1, count - 1);
}

std::optional<int> paletteSelectionAfterUp(std::optional<int> selected, int count) {
  if (count <= 0) return std::nullopt;
  if (!selected) return 0;
  // Up with nothing selected goes to the first result, not the last; 0 stays 0.
  return std::max(*selected - 1, 0);
}

}  // namespace novaro::shell
