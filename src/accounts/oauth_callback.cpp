/*
 * Builds and reads the return address of a browser sign-in. Each attempt gets a random state that
 * travels inside its redirect address. When an address comes back, parseOAuthCallback accepts it
 * only with the expected scheme, host and path, merges the query and fragment parameters, and
 * yields an error or a code with the state. isCallbackOfAttempt compares that state with the
 * attempt's own.
 */
#include "accounts/oauth_callback.h"

#include <QList>
#include <QRandomGenerator>
#include <QPair>
#include <QUrl>

namespace novaro::accounts {

namespace {

using Params = QList<QPair<QString, QString>>;

// Form-style decoding: "+" is a blank, then percent escapes.
QString decodeComponent(QString text) {
  // Plus signs become blanks before percent decoding, so an escaped "%2B" still decodes to a
  // literal "+".
  text.replace(QLatin1Char('+'), QLatin1Char(' '));
  return QUrl::fromPercentEncoding(text.toUtf8());
}

void collect(const QString& encoded, Params& into) {
  for (const QString& pair : encoded.split(QLatin1Char('&'), Qt::SkipEmptyParts)) {
    const qsizetype eq = pair.indexOf(QLatin1Char('='));
    const QString name = decodeComponent(eq < 0 ? pair : pair.left(eq));
    const QString value = eq < 0 ? QString() : decodeComponent(pair.mid(eq + 1));
    // Only the first occurrence of a name is kept, across both calls. Query parameters are
    // collected first, so they win over fragment parameters of the same name.
    const bool known = std::any_of(into.cbegin(), into.cend(), [&](const auto& p) { return p.first == name; });
    if (!known) into.append({name, value});
  }
}

std::optional<QString> valueOf(const Params& params, const QString& name) {
  for (const auto& p : params)
    if (p.first == name) return p.second;
  return std::nullopt;
}

QString trimmedPath(QString path) {
  while (path.endsWith(QLatin1Char('/'))) path.chop(1);
  return path;
}

}  // namespace

QString oauthRedirectAddress(const QString& applicationId) {
  return applicationId + QStringLiteral("://auth/callback");
}

QString newOAuthState() {
  // Four 32-bit words from the system generator give 16 bytes, which hex-encode into 32
  // characters.
  quint32 words[4];
  QRandomGenerator::system()->fillRange(words);
  QByteArray bytes(reinterpret_cast<const char*>(words), sizeof words);
  return QString::fromLatin1(bytes.toHex());
}

QString oauthAttemptRedirect(const QString& redirect, const QString& state) {
  return redirect + QStringLiteral("?state=") + state;
}

bool isCallbackOfAttempt(const QString& url, const QString& redirect, const QString& state) {
  // An empty expected state is refused, so an address that carries no state cannot match it.
  if (state.isEmpty()) return false;
  const auto callback = parseOAuthCallback(url, redirect);
  return callback && callback->state == state;
}

std::optional<OAuthCallback> parseOAuthCallback(const QString& url, const QString& redirect) {
  const QUrl incoming(url, QUrl::StrictMode);
  const QUrl expected(redirect, QUrl::StrictMode);
  if (!incoming.isValid() || !expected.isValid() || incoming.scheme().isEmpty()) return std::nullopt;
  if (incoming.scheme() != expected.scheme() || incoming.host() != expected.host() ||
      trimmedPath(incoming.path()) != trimmedPath(expected.path()))
    return std::nullopt;

  Params params;
  collect(incoming.query(QUrl::FullyEncoded), params);
  collect(incoming.fragment(QUrl::FullyEncoded), params);

  const QString state = valueOf(params, QStringLiteral("state")).value_or(QString());
  auto error = valueOf(params, QStringLiteral("error"));
  // An empty `error` counts as absent: "?error=&error_code=x" reports "x".
  if (!error || error->isEmpty()) error = valueOf(params, QStringLiteral("error_code"));
  if (error && !error->isEmpty()) {
    OAuthCallback result;
    result.kind = OAuthCallback::Kind::Error;
    result.error = *error;
    result.description = valueOf(params, QStringLiteral("error_description")).value_or(QString());
    result.state = state;
    return result;
  }
  const auto code = valueOf(params, QStringLiteral("code"));
  if (code && !code->isEmpty()) {
    OAuthCallback result;
    result.code = *code;
    result.state = state;
    return result;
  }
  // With neither a non-empty error nor a non-empty code, the address is not a callback.
  return std::nullopt;
}

}  // namespace novaro::accounts
