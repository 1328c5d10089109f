#pragma once

#include <QString>

namespace novaro {

// The user's data (client names, e-mails, workout history, settings) must not be readable
// by other local accounts, whatever the umask and however old the install.

// Makes the folder (and missing parents) and sets it to owner-only (0700). False when it
// cannot be made or its rights cannot be set.
bool ensurePrivateFolder(const QString& folder);

// Sets an existing file to owner read/write only (0600); a missing file is left alone.
bool restrictToOwner(const QString& file);

}  // namespace novaro
