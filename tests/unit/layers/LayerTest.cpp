// Every quoted #include under src/ must point down the layer table below; a new edge fails
// here with the file and line, so the layering cannot drift back into cycles.
#include <gtest/gtest.h>

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QHash>
#include <QRegularExpression>
#include <QSet>
#include <QStringList>
#include <QTemporaryDir>
#include <functional>

namespace {

// A layer may include itself and the layers listed for it; nothing else.
const QHash<QString, QStringList>& allowedEdges() {
  // Every lib sub-layer. lib/sync may include all of them, itself included, which does no harm
  // because same-layer includes are skipped.
  static const QStringList lib{QStringLiteral("lib/util"), QStringLiteral("lib/routines"), QStringLiteral("lib/db"),
                               QStringLiteral("lib/backend"), QStringLiteral("lib/sync")};
  // Every lib layer plus i18n and kit, shared as the common base of the feature layers.
  static const QStringList base = lib + QStringList{QStringLiteral("i18n"), QStringLiteral("kit")};
  // The keys are all the known layers. Each feature layer lists only layers already listed for
  // earlier ones (routines and notifications, then accounts, clients, shell, app), which
  // TheTableHasNoCycle checks.
  static const QHash<QString, QStringList> table{
      {QStringLiteral("lib/util"), {}},
      {QStringLiteral("lib/routines"), {QStringLiteral("lib/util")}},
      {QStringLiteral("lib/db"), {QStringLiteral("lib/util"), QStringLiteral("lib/routines")}},
      {QStringLiteral("lib/backend"), {QStringLiteral("lib/util")}},
      {QStringLiteral("lib/sync"), lib},
      {QStringLiteral("i18n"), {QStringLiteral("lib/util")}},
      {QStringLiteral("desktop"), {QStringLiteral("lib/util"), QStringLiteral("i18n")}},
      {QStringLiteral("kit"), {QStringLiteral("lib/util"), QStringLiteral("i18n")}},
      {QStringLiteral("routines"), base},
      {QStringLiteral("notifications"), base},
      {QStringLiteral("accounts"), base + QStringList{QStringLiteral("desktop"), QStringLiteral("notifications")}},
      {QStringLiteral("clients"), base + QStringList{QStringLiteral("desktop"), QStringLiteral("notifications"),
                                                     QStringLiteral("accounts"), QStringLiteral("routines")}},
      {QStringLiteral("shell"), base + QStringList{QStringLiteral("desktop"), QStringLiteral("notifications"),
                                                   QStringLiteral("accounts"), QStringLiteral("routines"),
                                                   QStringLiteral("clients")}},
      {QStringLiteral("app"), base + QStringList{QStringLiteral("desktop"), QStringLiteral("notifications"),
                                                 QStringLiteral("accounts"), QStringLiteral("routines"),
                                                 QStringLiteral("clients"), QStringLiteral("shell")}},
  };
  return table;
}

// "lib/sync/SyncEngine.h" → "lib/sync"; "kit/Theme.h" → "kit"; a bare name has no layer.
QString layerOf(const QString& path) {
  // Expects a path relative to the source root with '/' separators.
  const QStringList parts = path.split(u'/');
  // A single part such as "pch.h" has no layer and yields an empty string.
  if (parts.size() < 2) return {};
  // Only lib has a second level, so "lib/db/Db.h" gives "lib/db". "lib/X.h" has two parts, falls
  // through to "lib", and "lib" is not a table key.
  if (parts[0] == u"lib" && parts.size() >= 3) return parts[0] + u'/' + parts[1];
  return parts[0];
}

struct Violation {
  // Either "file" for a problem with the whole file, or "file:line" for one include.
  QString where;  // file:line
  QString text;
};

// Walks the root recursively over .h and .cpp files and reads each one line by line. It records
// every quoted include whose target layer is neither the file's own layer nor one allowed for it.
// Angle-bracket includes never match, so Qt and system headers are not checked. Targets without a
// layer are skipped too.
QList<Violation> scan(const QString& root) {
  // Anchored at the line start with optional blanks around '#', so an include inside a "//"
  // comment does not match.
  static const QRegularExpression include(QStringLiteral(R"re(^\s*#\s*include\s*"([^"]+)")re"));
  QList<Violation> found;
  const QDir base(root);
  QDirIterator it(root, {QStringLiteral("*.h"), QStringLiteral("*.cpp")}, QDir::Files, QDirIterator::Subdirectories);
  while (it.hasNext()) {
    // A path relative to the root, so that layerOf sees "kit/Widget.cpp" and not an absolute path.
    const QString file = base.relativeFilePath(it.next());
    const QString from = layerOf(file);
    if (from.isEmpty()) continue;  // the precompiled header
    // A folder missing from the table is reported once per file, and that file's includes are not
    // read.
    if (!allowedEdges().contains(from)) {
      found.append({file, QStringLiteral("folder %1 is not in the layer table").arg(from)});
      continue;
    }
    QFile f(base.filePath(file));
    if (!f.open(QIODevice::ReadOnly)) {
      found.append({file, QStringLiteral("cannot be read")});
      continue;
    }
    // Incremented before each read, so the number reported is the include's own 1-based line.
    int line = 0;
    while (!f.atEnd()) {
      ++line;
      const QString text = QString::fromUtf8(f.readLine());
      const QRegularExpressionMatch m = include.match(text);
      if (!m.hasMatch()) continue;
      const QString to = layerOf(m.captured(1));
      if (to.isEmpty() || to == from) continue;
      if (!allowedEdges().value(from).contains(to))
        found.append({file + u':' + QString::number(line), from + u" -> " + to + u" (" + m.captured(1) + u')'});
    }
  }
  return found;
}

}  // namespace

// NOVARO_SOURCE_ROOT comes from the build. Each violation is reported as its own failure so that
// all of them are listed at once.
TEST(Layers, EveryIncludePointsDownTheTable) {
  const QList<Violation> violations = scan(QStringLiteral(NOVARO_SOURCE_ROOT));
  for (const Violation& v : violations) ADD_FAILURE() << qPrintable(v.where) << ": " << qPrintable(v.text);
  EXPECT_TRUE(violations.isEmpty());
}

TEST(Layers, TheTableHasNoCycle) {
  // Depth-first walk over the allowed edges; a layer met again on the current path is a cycle.
  QHash<QString, int> state;  // 1: on the path, 2: done
  std::function<bool(const QString&)> acyclic = [&](const QString& layer) {
    if (state.value(layer) == 1) return false;
    if (state.value(layer) == 2) return true;
    state.insert(layer, 1);
    for (const QString& next : allowedEdges().value(layer))
      if (next != layer && !acyclic(next)) return false;
    state.insert(layer, 2);
    return true;
  };
  // Starts from every key so that every layer is checked. state persists across starts, so
  // finished layers are not walked again.
  for (auto it = allowedEdges().cbegin(); it != allowedEdges().cend(); ++it)
    EXPECT_TRUE(acyclic(it.key())) << "cycle through " << qPrintable(it.key());
}

TEST(Layers, AnEdgeAgainstTheTableIsReported) {
  // A tiny tree with one upward include, so the scan is known to see what it must.
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  QDir(dir.path()).mkpath(QStringLiteral("kit"));
  QFile f(dir.filePath(QStringLiteral("kit/Widget.cpp")));
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  f.write("#include \"kit/Widget.h\"\n#include <QWidget>\n#include \"shell/AppContext.h\"\n");
  f.close();
  const QList<Violation> violations = scan(dir.path());
  ASSERT_EQ(violations.size(), 1);
  EXPECT_EQ(violations[0].where, QStringLiteral("kit/Widget.cpp:3"));
  EXPECT_TRUE(violations[0].text.contains(QStringLiteral("kit -> shell")));
}
