/*
 * Builds a shell::AppContext over a temporary folder with replaceable parts that tests can drive
 * directly. Each part is created owned, its raw pointer is stored in a public field, and the owner
 * is moved into AppContextOptions. The context is built last, from the filled options. URL-open
 * requests are appended to opened instead of reaching the platform.
 */
#pragma once

#include <QTemporaryDir>
#include <memory>
#include <optional>

#include "lib/backend/MemoryCredentialStore.h"
#include "lib/util/ManualConnectivity.h"
#include "shell/AppContext.h"
#include "desktop/FixedSchemeSource.h"

namespace novaro::test {

// A context over a temporary folder with test seams: manual clock and connectivity, memory
// credentials, a fixed system scheme and a URL opener that records what it was asked.
struct ShellContext {
  // The defaults are a loopback URL and a fixed key, so a context can be built without any backend
  // running.
  explicit ShellContext(const QString& backendUrl = QStringLiteral("http://127.0.0.1:9"),
                        const QByteArray& anonKey = "test-key",
                        std::optional<shell::UpdaterSettings> updater = std::nullopt,
                        std::optional<QString> crashDsn = std::nullopt) {
    shell::AppContextOptions options;
    options.updater = std::move(updater);
    options.crashDsn = std::move(crashDsn);
    options.dataDirectory = folder.path();
    options.backend = backend::BackendConfig{QUrl(backendUrl), QString::fromLatin1(anonKey)};
    // The clock starts at the real current time. The raw pointer is taken before the move because
    // the unique_ptr is empty afterwards; the same pattern repeats for each part below.
    auto clockOwned = std::make_unique<ManualClock>(QDateTime::currentMSecsSinceEpoch());
    clock = clockOwned.get();
    options.clock = std::move(clockOwned);
    auto connectivityOwned = std::make_unique<ManualConnectivity>(true);
    connectivity = connectivityOwned.get();
    options.connectivity = std::move(connectivityOwned);
    auto credentialsOwned = std::make_unique<backend::MemoryCredentialStore>();
    credentials = credentialsOwned.get();
    options.credentials = std::move(credentialsOwned);
    auto schemeOwned = std::make_unique<desktop::FixedSchemeSource>(std::nullopt);
    scheme = schemeOwned.get();
    options.systemScheme = std::move(schemeOwned);
    options.platformLanguageTag = QStringLiteral("en-GB");
    // The opener captures this, so it appends to this fixture's opened list and reports every
    // request as successful.
    options.urlOpener = [this](const QUrl& url) {
      opened.append(url);
      return true;
    };
    // Built only after every option above is set, because the options are moved into it.
    ctx = std::make_unique<shell::AppContext>(std::move(options));
  }

  // Declared first, so the folder exists before the constructor body reads its path and is
  // destroyed after ctx, which is declared last.
  QTemporaryDir folder;
  ManualClock* clock = nullptr;
  ManualConnectivity* connectivity = nullptr;
  backend::MemoryCredentialStore* credentials = nullptr;
  desktop::FixedSchemeSource* scheme = nullptr;
  QList<QUrl> opened;
  std::unique_ptr<shell::AppContext> ctx;
};

}  // namespace novaro::test
