#pragma once

#include <QCoro/QCoroTask>
#include <QObject>
#include <QString>
#include <QUrl>
#include <functional>
#include <optional>

#include "shell/install_kind.h"
#include "shell/update_manifest.h"

class QNetworkAccessManager;

namespace novaro::shell {

struct UpdaterSettings {
  QUrl feedUrl;
  QByteArray publicKey;   // minisign public key, base64 of the key file as the build setting holds it
  QString runningVersion;
  QString platformKey = currentUpdatePlatformKey();
  QString installTarget;  // the program file replaced on Linux
  InstallKind installKind = InstallKind::Portable;  // a package install is never replaced in place
  qint64 maxPackageBytes = qint64(512) * 1024 * 1024;

  // Build settings (NOVARO_UPDATE_FEED_URL, NOVARO_UPDATE_PUBLIC_KEY) and this program.
  static UpdaterSettings fromBuild();
};

struct UpdateOffer {
  QString version;
  QString currentVersion;
  QString date;
  QString body;
  UpdatePlatform platform;
  InstallKind installKind = InstallKind::Portable;  // Package: offered, updated with the system's tools
};

struct DownloadEvent {
  enum class Kind { Started, Progress, Finished };
  Kind kind = Kind::Progress;
  std::optional<qint64> contentLength;  // Started
  qint64 chunkLength = 0;               // Progress
};

// Checks the release feed, downloads a package, verifies its minisign signature against the
// built-in key and installs it: on Linux by replacing the program file in one rename, on
// Windows by starting the downloaded installer. Every failure throws std::runtime_error and
// leaves the running program as it was. A package install is only told about: its files
// belong to the package manager.
class UpdateClient final : public QObject {
 public:
  using Progress = std::function<void(const DownloadEvent&)>;
  using Launcher = std::function<bool(const QString& program, const QStringList& arguments)>;

  UpdateClient(QNetworkAccessManager& network, UpdaterSettings settings, QObject* parent = nullptr);

  // An offer when the feed names a strictly newer version for this platform; throws when the
  // feed cannot be read or is invalid.
  QCoro::Task<std::optional<UpdateOffer>> check();
  QCoro::Task<void> downloadAndInstall(UpdateOffer offer, Progress progress);
  // Starts the installed program again and quits this one.
  void relaunch();

  // Seams for tests: what starts a program (installer or relaunch) and what quits this one.
  void setLauncher(Launcher launcher) { m_launcher = std::move(launcher); }
  void setQuit(std::function<void()> quit) { m_quit = std::move(quit); }

 private:
  QCoro::Task<QString> download(QUrl url, Progress progress, QString directory, QString suffix);
  void install(const QString& packagePath);

  QNetworkAccessManager& m_network;
  UpdaterSettings m_settings;
  Launcher m_launcher;
  std::function<void()> m_quit;
};

}  // namespace novaro::shell
