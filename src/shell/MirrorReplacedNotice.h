#pragma once

#include "lib/db/damaged_mirror.h"

class QWidget;

namespace novaro::shell {

class AppContext;

// Tells the user that the local data was damaged and replaced: what happened, where the
// unsent changes were saved, and that a fresh copy is being synced. A modal over `anchor`.
void showMirrorReplacedNotice(QWidget* anchor, AppContext& ctx, const db::DamagedMirror& damaged);

}  // namespace novaro::shell
