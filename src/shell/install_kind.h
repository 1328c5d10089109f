#pragma once

#include <QString>

namespace novaro::shell {

// How this copy of the program was installed, which decides how it is updated.
enum class InstallKind {
  Portable,  // a program file the user owns: the updater replaces it in place
  Package,   // installed by the system's package manager: updated with the system's tools
};

struct InstallFacts {
  QString programPath;             // absolute, links resolved: the file an update would replace
  bool directoryWritable = false;  // whether this user may create and rename files beside it
};

// Files under /usr (but not /usr/local) belong to the distribution's package manager, even
// for root; a program in a folder this user cannot write to was installed for the system.
InstallKind installKindFor(const InstallFacts& facts);

// The facts of the program file at `programPath` on this machine. Windows copies update
// through their installer and always count as portable.
InstallKind installKindOf(const QString& programPath);

}  // namespace novaro::shell
