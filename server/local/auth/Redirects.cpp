/*
 * Decides which redirect targets are acceptable and builds redirect URLs with form-encoded
 * parameters. allows checks, in order: same origin as the site URL, a loopback IP literal over
 * http(s), then each allow-list entry. choose falls back to the site URL. withParams appends query
 * parameters and replaces the fragment, using formEncode for both.
 */
#include "auth/Redirects.h"

#include <QHostAddress>
#include <QRegularExpression>
#include <QUrl>

namespace novaro::local::auth {

namespace {
bool sameOrigin(const QUrl& a, const QUrl& b) {
  if (a.scheme().compare(b.scheme(), Qt::CaseInsensitive) != 0) return false;
  if (a.host().compare(b.host(), Qt::CaseInsensitive) != 0) return false;
  if (a.host().compare(QStringLiteral("localhost"), Qt::CaseInsensitive) == 0) return true;
  return a.port() == b.port();
}
}  // namespace

bool RedirectPolicy::allows(const QString& requested) const {
  const QUrl url(requested, QUrl::StrictMode);
  // Refuses unparsable text, relative targets with no scheme, and any URL carrying user info.
  if (!url.isValid() || url.scheme().isEmpty() || !url.userInfo().isEmpty()) return false;
  if (sameOrigin(url, QUrl(siteUrl))) return true;
  const QString scheme = url.scheme().toLower();
  if (scheme == QStringLiteral("http") || scheme == QStringLiteral("https")) {
    const QHostAddress host(url.host());
    if (!host.isNull() && host.isLoopback()) return true;
  }
  for (const QString& pattern : allowList) {
    if (pattern.contains(QLatin1Char('*'))) {
      const QRegularExpression re(QRegularExpression::wildcardToRegularExpression(
          pattern, QRegularExpression::UnanchoredWildcardConversion));
      // The converted pattern is wrapped in \A and \z, so the whole requested string must match,
      // not just part of it.
      if (QRegularExpression(QStringLiteral("\\A(?:") + re.pattern() + QStringLiteral(")\\z")).match(requested).hasMatch())
        return true;
    } else if (requested == pattern || (requested.startsWith(pattern) && pattern.endsWith(QLatin1Char('/')))) {
      return true;
    }
  }
  return false;
}

QString RedirectPolicy::choose(const QString& requested) const {
  // An empty or refused target silently becomes siteUrl; callers never learn that their
  // redirect_to was dropped.
  return (!requested.isEmpty() && allows(requested)) ? requested : siteUrl;
}

QString formEncode(const Params& params) {
  QString out;
  for (const auto& [name, value] : params) {
    if (!out.isEmpty()) out += QLatin1Char('&');
    QByteArray encodedValue = QUrl::toPercentEncoding(value);
    // toPercentEncoding already turns a literal '+' into %2B, so after this swap "a b+" becomes
    // "a+b%2B".
    encodedValue.replace("%20", "+");
    out += QString::fromLatin1(QUrl::toPercentEncoding(name)) + QLatin1Char('=') + QString::fromLatin1(encodedValue);
  }
  return out;
}

QString withParams(const QString& target, const Params& queryParams, const Params& fragmentParams,
                   bool emptyFragmentMarker) {
  QString base = target;
  const qsizetype hash = base.indexOf(QLatin1Char('#'));
  QString fragment;
  if (hash >= 0) {
    fragment = base.mid(hash + 1);
    base.truncate(hash);
  }
  if (!queryParams.isEmpty()) {
    const QString query = formEncode(queryParams);
    // No separator is added when the target already ends in '?', and '?' is added when it has no
    // query yet.
    base += (base.contains(QLatin1Char('?')) ? (base.endsWith(QLatin1Char('?')) ? QString() : QStringLiteral("&"))
                                             : QStringLiteral("?")) +
            query;
  }
  if (!fragmentParams.isEmpty()) {
    fragment = formEncode(fragmentParams);
    // The marker is added only when fragment params exist, after the encoded pairs.
    if (emptyFragmentMarker) fragment += QStringLiteral("&sb=");
  }
  return fragment.isEmpty() ? base : base + QLatin1Char('#') + fragment;
}

}  // namespace novaro::local::auth
