/*
 * Decides whether this copy is package-managed or portable. installKindOf gathers the resolved
 * path and whether its folder is writable, and installKindFor decides from those facts alone.
 */
#include "shell/install_kind.h"

#include <QFileInfo>

#if !defined(Q_OS_WIN)
#include <unistd.h>
#endif

namespace novaro::shell {

InstallKind installKindFor(const InstallFacts& facts) {
  const QString& path = facts.programPath;
  if (path.isEmpty()) return InstallKind::Portable;
  // For /usr/local the writability test below decides.
  if (path.startsWith(QLatin1String("/usr/")) && !path.startsWith(QLatin1String("/usr/local/")))
    return InstallKind::Package;
  return facts.directoryWritable ? InstallKind::Portable : InstallKind::Package;
}

InstallKind installKindOf(const QString& programPath) {
#if defined(Q_OS_WIN)
  Q_UNUSED(programPath);
  return InstallKind::Portable;
#else
  if (programPath.isEmpty()) return InstallKind::Portable;
  InstallFacts facts;
  const QString canonical = QFileInfo(programPath).canonicalFilePath();
  // canonicalFilePath is empty for a missing file, so the absolute path is used.
  facts.programPath = canonical.isEmpty() ? QFileInfo(programPath).absoluteFilePath() : canonical;
  const QString directory = QFileInfo(facts.programPath).absolutePath();
  // access(2) answers for this process's user, including root and read-only mounts.
  facts.directoryWritable = ::access(QFile::encodeName(directory).constData(), W_OK | X_OK) == 0;
  return installKindFor(facts);
#endif
}

}  // namespace novaro::shell
