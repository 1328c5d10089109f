/*
 * Finds, fetches, verifies and installs a newer build of the program. check reads the feed named
 * by the build settings and turns a newer entry for this platform into an offer.
 * downloadAndInstall validates the offer and the signature metadata, downloads the package into a
 * temporary file, checks its minisign signature and installs it. Installing replaces the program
 * file by rename on Linux and starts the downloaded installer on Windows; relaunch then starts the
 * program again and quits. Every request is built by requestFor, and every reply is freed later
 * through ReplyPtr.
 */
#include "shell/UpdateClient.h"

#include <QCoreApplication>
#include <QCoro/QCoroNetworkReply>
#include <QDir>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPointer>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryFile>
#include <cstdio>
#if !defined(Q_OS_WIN)
#include <unistd.h>
#endif
#include <memory>
#include <stdexcept>

#include "lib/backend/BackendConfig.h"
#include "lib/util/Version.h"
#include "shell/minisign.h"

#ifndef NOVARO_UPDATE_FEED_URL
#define NOVARO_UPDATE_FEED_URL ""
#endif
#ifndef NOVARO_UPDATE_PUBLIC_KEY
#define NOVARO_UPDATE_PUBLIC_KEY ""
#endif

namespace novaro::shell {

namespace {

// Plain http is allowed only for a host that the backend configuration counts as loopback. Any
// other scheme throws, naming what was being checked.
void requireSafeUrl(const QUrl& url, const char* what) {
  const QString scheme = url.scheme().toLower();
  if (scheme == QLatin1String("https")) return;
  if (scheme == QLatin1String("http") && backend::BackendConfig::isLoopbackHost(url.host())) return;
  throw std::runtime_error(std::string(what) + " must be an https address");
}

// Names the HTTP status when the server answered, e.g. "update check failed: HTTP 404". When no
// status arrived, such as after a failed connection, it uses Qt's error text.
std::runtime_error networkFailure(QNetworkReply& reply, const char* what) {
  const int status = reply.attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
  QString text = QString::fromLatin1(what) + QStringLiteral(" failed: ");
  text += status != 0 ? QStringLiteral("HTTP %1").arg(status) : reply.errorString();
  return std::runtime_error(text.toStdString());
}

// The coroutine resumes inside the reply's finished signal, so the reply must not be deleted there.
struct LaterDeleter {
  // Deferred deletion frees the reply on a later event-loop turn, after the finished signal that
  // resumed the coroutine has returned.
  void operator()(QObject* object) const { object->deleteLater(); }
};
using ReplyPtr = std::unique_ptr<QNetworkReply, LaterDeleter>;

QNetworkRequest requestFor(const QUrl& url) {
  QNetworkRequest request(url);
  // Redirects may not leave https.
  request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
  // Qt abandons the transfer when no data moves for 60 seconds.
  request.setTransferTimeout(60'000);
  return request;
}

}  // namespace

UpdaterSettings UpdaterSettings::fromBuild() {
  UpdaterSettings settings;
  settings.feedUrl = QUrl(QString::fromUtf8(NOVARO_UPDATE_FEED_URL));
  settings.publicKey = QByteArray(NOVARO_UPDATE_PUBLIC_KEY);
  settings.runningVersion = util::applicationVersion();
  const QByteArray appImage = qgetenv("APPIMAGE");  // the file to replace when run as an AppImage
  // Outside an AppImage, the running executable itself is the file to replace.
  settings.installTarget = appImage.isEmpty() ? QCoreApplication::applicationFilePath() : QString::fromLocal8Bit(appImage);
  settings.installKind = installKindOf(settings.installTarget);
  return settings;
}

UpdateClient::UpdateClient(QNetworkAccessManager& network, UpdaterSettings settings, QObject* parent)
    : QObject(parent), m_network(network), m_settings(std::move(settings)) {
  // By default programs start detached, so the installer or the relaunched program keeps running
  // after this process quits.
  m_launcher = [](const QString& program, const QStringList& arguments) {
    return QProcess::startDetached(program, arguments);
  };
  m_quit = [] { QCoreApplication::quit(); };
}

QCoro::Task<std::optional<UpdateOffer>> UpdateClient::check() {
  // A missing feed address or key ends the check before any network use.
  if (m_settings.feedUrl.isEmpty() || m_settings.publicKey.isEmpty())
    throw std::runtime_error("no update feed configured");
  requireSafeUrl(m_settings.feedUrl, "update feed");
  ReplyPtr reply(m_network.get(requestFor(m_settings.feedUrl)));
  co_await qCoro(reply.get()).waitForFinished();
  if (reply->error() != QNetworkReply::NoError) throw networkFailure(*reply, "update check");
  // At most one mebibyte of the reply is read and parsed.
  const QByteArray body = reply->read(1024 * 1024);
  const UpdateManifest manifest = parseUpdateManifest(body);
  // An older or equal version yields no offer, and so does a feed without an entry for this
  // platform key.
  if (!isNewerVersion(manifest.version, m_settings.runningVersion)) co_return std::nullopt;
  const auto platform = manifest.platforms.constFind(m_settings.platformKey);
  if (platform == manifest.platforms.cend()) co_return std::nullopt;
  UpdateOffer offer;
  offer.version = manifest.version;
  offer.currentVersion = m_settings.runningVersion;
  offer.date = manifest.pubDate;
  offer.body = manifest.notes;
  // The platform entry supplies the package address and signature that downloadAndInstall later
  // checks.
  offer.platform = platform.value();
  offer.installKind = m_settings.installKind;
  co_return offer;
}

QCoro::Task<void> UpdateClient::downloadAndInstall(UpdateOffer offer, Progress progress) {
  // This copy's own install kind decides, whatever the offer says.
  if (m_settings.installKind == InstallKind::Package)
    throw std::runtime_error("this copy is updated through the system's package tools");
  // Check everything that needs no download first.
  if (!isNewerVersion(offer.version, m_settings.runningVersion))
    throw std::runtime_error("the offered version is not newer than the running one");
  requireSafeUrl(offer.platform.url, "update package");
  // Both the key and the signature are parsed before the download, so a malformed one fails
  // without fetching anything.
  const MinisignPublicKey key = parseMinisignPublicKey(m_settings.publicKey);
  const MinisignSignature signature = parseMinisignSignature(offer.platform.signature);
  // The trusted comment must name this version and this platform, so a package signed for another
  // release or platform is refused even when its signature is valid.
  if (!trustedCommentNamesVersion(signature.trustedComment, offer.version))
    throw std::runtime_error("the package signature is for another version");
  if (!trustedCommentNamesPlatform(signature.trustedComment, m_settings.platformKey))
    throw std::runtime_error("the package signature is for another platform");

#if defined(Q_OS_WIN)
  // On Windows the installer goes to the temporary folder with an .exe name so that it can be
  // started as a program.
  const QString directory = QStandardPaths::writableLocation(QStandardPaths::TempLocation);
  const QString suffix = QStringLiteral(".exe");
#else
  // On Linux there must be a program file to replace; without one, nothing is downloaded.
  if (m_settings.installTarget.isEmpty()) throw std::runtime_error("no program file to replace");
  // Downloading beside the program keeps the final rename on one file system.
  const QString directory = QFileInfo(m_settings.installTarget).absolutePath();
  const QString suffix;
#endif
  // From here the package file exists on disk, and the catch below deletes it on any failure in
  // reading, verifying or installing.
  const QString packagePath = co_await download(offer.platform.url, progress, directory, suffix);
  try {
    QFile package(packagePath);
    if (!package.open(QIODevice::ReadOnly)) throw std::runtime_error("the downloaded package cannot be read");
    // The signature is checked over the downloaded bytes before install touches the program file.
    verifyMinisign(key, signature, package);
    package.close();
    install(packagePath);
  } catch (...) {
    QFile::remove(packagePath);
    throw;
  }
}

QCoro::Task<QString> UpdateClient::download(QUrl url, Progress progress, QString directory, QString suffix) {
  // QTemporaryFile fills in the XXXXXX to make a unique name. Until setAutoRemove(false) below,
  // the file is deleted along with this object, so any throw before then leaves nothing behind.
  auto file = std::make_unique<QTemporaryFile>(directory + QStringLiteral("/.novaro-update-XXXXXX") + suffix);
  if (!file->open()) throw std::runtime_error("cannot create the download file");

  ReplyPtr reply(m_network.get(requestFor(url)));
  QNetworkReply* raw = reply.get();
  const qint64 cap = m_settings.maxPackageBytes;
  bool started = false;
  bool tooLarge = false;
  bool writeFailed = false;
  qint64 received = 0;
  // Reports Started once, on the first headers or data. A declared length above the cap aborts the
  // transfer before any body is stored, and a missing or zero length leaves contentLength empty.
  auto announce = [&] {
    if (started) return;
    started = true;
    DownloadEvent event{DownloadEvent::Kind::Started, std::nullopt, 0};
    const QVariant length = raw->header(QNetworkRequest::ContentLengthHeader);
    if (length.isValid() && length.toLongLong() > 0) event.contentLength = length.toLongLong();
    if (event.contentLength && *event.contentLength > cap) {
      tooLarge = true;
      raw->abort();
      return;
    }
    if (progress) progress(event);
  };
  // The handlers capture locals of this coroutine frame by reference, which is why they are
  // disconnected right after the wait.
  QObject::connect(raw, &QNetworkReply::metaDataChanged, raw, announce);
  QObject::connect(raw, &QNetworkReply::readyRead, raw, [&] {
    announce();
    if (tooLarge || writeFailed) return;
    const QByteArray chunk = raw->readAll();
    received += chunk.size();
    // The running total is checked too, because the declared length may be absent. With the 512
    // MiB default, the chunk that pushes the total past 536870912 bytes aborts the transfer.
    if (received > cap) {
      tooLarge = true;
      raw->abort();
      return;
    }
    if (file->write(chunk) != chunk.size()) {
      writeFailed = true;
      raw->abort();
      return;
    }
    if (progress) progress(DownloadEvent{DownloadEvent::Kind::Progress, std::nullopt, chunk.size()});
  });
  co_await qCoro(raw).waitForFinished();
  QObject::disconnect(raw, nullptr, raw, nullptr);
  // The flags are checked first: after abort() the reply also reports an error, and the flags give
  // the actual cause.
  if (tooLarge) throw std::runtime_error("the update package is larger than allowed");
  if (writeFailed) throw std::runtime_error("the update package could not be written");
  if (raw->error() != QNetworkReply::NoError) throw networkFailure(*raw, "update download");
  // Covers a reply that finished without headers or data ever signalling, so Started always comes
  // before Finished.
  announce();
  if (!file->flush()) throw std::runtime_error("the update package could not be written");
#if !defined(Q_OS_WIN)
  // The rename that installs the package must never expose a file whose bytes are not on disk
  // yet: after a power loss the program would be empty or torn.
  if (::fsync(file->handle()) != 0) throw std::runtime_error("the update package could not be written");
#endif
  if (progress) progress(DownloadEvent{DownloadEvent::Kind::Finished, std::nullopt, 0});
  // From here the file is kept, and the caller is responsible for removing it.
  file->setAutoRemove(false);
  const QString path = file->fileName();
  file->close();
  co_return path;
}

void UpdateClient::install(const QString& packagePath) {
#if defined(Q_OS_WIN)
  // On Windows the downloaded installer takes over, and the program file is left to it.
  if (!m_launcher(packagePath, {})) throw std::runtime_error("the update installer could not be started");
#else
  QFile package(packagePath);
  // Gives the owner read, write and execute, and group and others read and execute, before the
  // rename makes the file the program.
  if (!package.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner |
                              QFileDevice::ReadGroup | QFileDevice::ExeGroup | QFileDevice::ReadOther |
                              QFileDevice::ExeOther))
    throw std::runtime_error("the update package cannot be made executable");
  // rename(2) replaces the program in one step: a crash leaves either the old or the new file.
  if (std::rename(QFile::encodeName(packagePath).constData(), QFile::encodeName(m_settings.installTarget).constData()) != 0)
    throw std::runtime_error("the program file could not be replaced");
#endif
}

void UpdateClient::relaunch() {
#if !defined(Q_OS_WIN)
  // On Windows the installer brings the program back.
  const QStringList arguments = QCoreApplication::arguments().mid(1);
  // Passes on this run's arguments without the program name, so the new program starts the same
  // way.
  if (!m_launcher(m_settings.installTarget, arguments)) throw std::runtime_error("the updated program could not be started");
#endif
  // Quits on every platform, once the launch has succeeded or was not needed.
  m_quit();
}

}  // namespace novaro::shell
