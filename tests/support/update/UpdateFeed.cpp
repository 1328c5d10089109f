/*
 * Prepares a scratch folder for updater tests: two minisign key pairs named good and other, and a
 * bin/novaro-coach file with placeholder bytes for an update to replace. publish() writes and
 * signs a package, then serves it at /pkg and a JSON manifest at /latest.json on the embedded
 * TinyHttpServer. replaceSignature() edits the manifest stored by the last publish(). settings()
 * aims a client at the feed and gives it one key's public half. A failure during setup is recorded
 * in m_problem and stops the remaining setup steps.
 */
#include "support/update/UpdateFeed.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStandardPaths>

namespace novaro::test {

namespace {

// A missing or unreadable file gives an empty array, the same result as an empty file.
QByteArray readAll(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

}  // namespace

UpdateFeed::UpdateFeed() {
  // The tool is looked up on PATH first, so the problem text names it when it is absent.
  if (QStandardPaths::findExecutable(QStringLiteral("minisign")).isEmpty()) {
    m_problem = QStringLiteral("minisign is not installed");
    return;
  }
  if (!m_dir.isValid() || !makeKey(QStringLiteral("good")) || !makeKey(QStringLiteral("other"))) {
    m_problem = QStringLiteral("cannot make minisign keys");
    return;
  }
  m_program = m_dir.filePath(QStringLiteral("bin/novaro-coach"));
  QDir().mkpath(m_dir.filePath(QStringLiteral("bin")));
  QFile target(m_program);
  // If the program file cannot be written, only the problem is set; the rest of the object stays
  // usable.
  if (!target.open(QIODevice::WriteOnly) || target.write("old program") < 0) m_problem = QStringLiteral("no program file");
}

// Runs in the feed folder, so the relative key and file names resolve there. Standard input is
// closed so the tool gets end of input instead of waiting for it. A run counts as success only if
// it finishes within 30 seconds, exits normally and returns code 0.
bool UpdateFeed::runTool(const QStringList& arguments) const {
  QProcess process;
  process.setWorkingDirectory(m_dir.path());
  process.start(QStringLiteral("minisign"), arguments);
  process.closeWriteChannel();
  return process.waitForFinished(30'000) && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

bool UpdateFeed::makeKey(const QString& name) {
  // -G makes a key pair and -W leaves it without a password, so signing later needs no input; -p
  // and -s name the public and secret key files.
  return runTool({QStringLiteral("-G"), QStringLiteral("-W"), QStringLiteral("-p"), name + QStringLiteral(".pub"),
                  QStringLiteral("-s"), name + QStringLiteral(".key")});
}

bool UpdateFeed::publish(const QString& version, const QByteArray& package, const QString& key, const QString& comment,
                         TinyHttpServer::Resource packageReply, const QString& notes) {
  const QString packagePath = m_dir.filePath(QStringLiteral("package"));
  QFile file(packagePath);
  if (!file.open(QIODevice::WriteOnly) || file.write(package) != package.size()) return false;
  file.close();
  // -S signs the file given by -m with the secret key from -s and puts the -t text in the trusted
  // comment, writing package.minisig beside the package.
  if (!runTool({QStringLiteral("-S"), QStringLiteral("-s"), key + QStringLiteral(".key"), QStringLiteral("-m"),
                QStringLiteral("package"), QStringLiteral("-t"), comment}))
    return false;
  // The whole .minisig file text is sent base64 encoded as the manifest's signature.
  const QByteArray signature = readAll(packagePath + QStringLiteral(".minisig")).toBase64();
  // The caller's body is replaced by the package, so only the length and hold settings of
  // packageReply matter.
  packageReply.body = package;
  m_server.put(QStringLiteral("/pkg"), packageReply);
  QJsonObject platform{{QStringLiteral("url"), QString::fromUtf8(m_server.url(QStringLiteral("/pkg")).toEncoded())},
                       {QStringLiteral("signature"), QString::fromLatin1(signature)}};
  QJsonObject manifest{{QStringLiteral("version"), version},
                       {QStringLiteral("notes"), notes},
                       {QStringLiteral("pub_date"), QStringLiteral("2026-12-01T10:00:00Z")},
                       {QStringLiteral("platforms"), QJsonObject{{shell::currentUpdatePlatformKey(), platform}}}};
  m_lastManifest = QJsonDocument(manifest).toJson(QJsonDocument::Compact);
  // The manifest is always sent whole, with a Content-Length and no hold.
  m_server.put(QStringLiteral("/latest.json"), {m_lastManifest, true, {}});
  return true;
}

QByteArray UpdateFeed::readSignature() const { return readAll(m_dir.filePath(QStringLiteral("package.minisig"))); }

void UpdateFeed::replaceSignature(const QByteArray& minisig) {
  // Parses the manifest stored by the last publish(). Before any publish it is empty, so the
  // rebuilt manifest would contain only the platforms entry.
  QJsonObject manifest = QJsonDocument::fromJson(m_lastManifest).object();
  QJsonObject platforms = manifest.value(QStringLiteral("platforms")).toObject();
  const QString key = shell::currentUpdatePlatformKey();
  QJsonObject platform = platforms.value(key).toObject();
  platform.insert(QStringLiteral("signature"), QString::fromLatin1(minisig.toBase64()));
  platforms.insert(key, platform);
  manifest.insert(QStringLiteral("platforms"), platforms);
  m_lastManifest = QJsonDocument(manifest).toJson(QJsonDocument::Compact);
  m_server.put(QStringLiteral("/latest.json"), {m_lastManifest, true, {}});
}

shell::UpdaterSettings UpdateFeed::settings(const QString& key, qint64 cap) const {
  shell::UpdaterSettings settings;
  settings.feedUrl = m_server.url(QStringLiteral("/latest.json"));
  // The trusted public key is the whole .pub file, base64 encoded; the cap limits the package size
  // the client accepts.
  settings.publicKey = readAll(m_dir.filePath(key + QStringLiteral(".pub"))).toBase64();
  settings.runningVersion = QStringLiteral("0.1.3");
  settings.installTarget = m_program;
  settings.maxPackageBytes = cap;
  return settings;
}

QByteArray UpdateFeed::program() const { return readAll(m_program); }

QStringList UpdateFeed::programFolderFiles() const {
  return QDir(m_dir.filePath(QStringLiteral("bin"))).entryList(QDir::Files | QDir::Hidden);
}

}  // namespace novaro::test
