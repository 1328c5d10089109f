#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <optional>

#include "shell/UpdateClient.h"
#include "support/update/TinyHttpServer.h"

namespace novaro::test {

// A release feed for updater tests: key pairs and signatures made by the real minisign tool,
// the manifest and package served over loopback HTTP, and a program file to replace.
class UpdateFeed final {
 public:
  UpdateFeed();

  // Empty when the feed can be used; otherwise why not (e.g. minisign is missing).
  QString problem() const { return m_problem; }

  // Makes a key pair "<name>.pub" / "<name>.key" in the feed's folder.
  bool makeKey(const QString& name);
  // Signs `package` with the key `key` and trusted comment `comment`, serves it at /pkg and a
  // manifest offering `version` for this platform at /latest.json.
  bool publish(const QString& version, const QByteArray& package, const QString& key, const QString& comment,
               TinyHttpServer::Resource packageReply = {}, const QString& notes = QStringLiteral("## Fixes\n- Faster sync"));

  // The .minisig text of the last published package.
  QByteArray readSignature() const;
  // Serves the last manifest again with `minisig` as the package's signature.
  void replaceSignature(const QByteArray& minisig);

  // Settings for a client running 0.1.3 that trusts `key` and replaces programPath().
  shell::UpdaterSettings settings(const QString& key = QStringLiteral("good"), qint64 cap = 1 << 20) const;

  TinyHttpServer& server() { return m_server; }
  QString programPath() const { return m_program; }
  QByteArray program() const;
  // Files beside the program (leftover downloads show up here).
  QStringList programFolderFiles() const;
  QString path(const QString& name) const { return m_dir.filePath(name); }

 private:
  bool runTool(const QStringList& arguments) const;

  QTemporaryDir m_dir;
  TinyHttpServer m_server;
  QString m_program;
  QString m_problem;
  QByteArray m_lastManifest;
};

}  // namespace novaro::test
