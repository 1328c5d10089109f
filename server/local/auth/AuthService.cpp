/*
 * Serves the auth endpoints under /auth/v1 against the auth schema's PostgreSQL tables, plus
 * test-control routes under /_local/v1/auth. handle wraps each request in one transaction, routes
 * it by path and method, and renders any thrown AuthError or database error after rolling back.
 * The handlers share helpers that lock and load a user row (loadUser), start a session with a
 * rotating refresh token (startSession, newRefreshToken) and build the session answer
 * (sessionJson). Mailed links carry random tokens whose SHA-256 digests are stored; a "pkce_"
 * prefix makes /verify hand out a one-time code on a flow_state row that the /token pkce grant
 * exchanges for a session. Mail timestamps and queued authorize outcomes live in memory in the one
 * service object that install shares across routes.
 */
#include "auth/AuthService.h"

#include "auth/AuthError.h"
#include "auth/Passwords.h"
#include "auth/Users.h"
#include "core/Backend.h"
#include "core/Gateway.h"
#include "core/Jwt.h"
#include "core/Keys.h"
#include "core/PgConnection.h"
#include "core/ServerClock.h"

#include <QCryptographicHash>
#include <QJsonDocument>
#include <QLoggingCategory>
#include <QRegularExpression>
#include <QUuid>
#include <sodium.h>

Q_DECLARE_LOGGING_CATEGORY(lcMail)

namespace novaro::local::auth {

namespace {

constexpr int kMinPasswordLength = 6;
// The minimum is counted in QString characters (UTF-16 units), while this maximum is counted in
// UTF-8 bytes.
constexpr int kMaxPasswordBytes = 72;
// This is the minimum gap between two mails sent under the same checkMailFrequency key.
constexpr qint64 kMailFrequencySeconds = 60;
// A mailed link stays valid for this long after its *_sent_at time; verify makes the comparison
// inside the SQL condition.
constexpr qint64 kLinkLifetimeSeconds = 24 * 3600;
// /authorize accepts these providers, and /settings reports each of them as enabled.
const QStringList kProviders{QStringLiteral("apple"), QStringLiteral("google"), QStringLiteral("github")};

QString uuid() { return QUuid::createUuid().toString(QUuid::WithoutBraces); }

// Fills the bytes from libsodium's random generator and encodes them with Jwt::base64Url. Mail
// tokens use the 24-byte default, while refresh tokens and provider refresh tokens use 16 bytes.
QString randomToken(int bytes = 24) {
  QByteArray raw(bytes, Qt::Uninitialized);
  randombytes_buf(raw.data(), static_cast<size_t>(raw.size()));
  return QString::fromLatin1(Jwt::base64Url(raw));
}

// The key that seals active refresh tokens, derived from the backend's secret.
QByteArray sealKey(const QByteArray& secret) {
  // The fixed context string is hashed ahead of the secret, so the key is derived from the JWT
  // secret rather than being that secret. It still changes whenever the secret changes, and tokens
  // sealed under an old secret then fail to open.
  static const char kContext[] = "novaro-local refresh token seal";
  QByteArray key(crypto_secretbox_KEYBYTES, Qt::Uninitialized);
  crypto_generichash_state state;
  // Unkeyed crypto_generichash with its output length set to the secretbox key size, so the digest
  // can serve directly as the secretbox key.
  crypto_generichash_init(&state, nullptr, 0, crypto_secretbox_KEYBYTES);
  crypto_generichash_update(&state, reinterpret_cast<const unsigned char*>(kContext), sizeof kContext - 1);
  crypto_generichash_update(&state, reinterpret_cast<const unsigned char*>(secret.constData()),
                            static_cast<unsigned long long>(secret.size()));
  crypto_generichash_final(&state, reinterpret_cast<unsigned char*>(key.data()), crypto_secretbox_KEYBYTES);
  return key;
}

// nonce || secretbox(token), base64.
QString sealToken(const QString& token, const QByteArray& secret) {
  const QByteArray key = sealKey(secret);
  const QByteArray plain = token.toUtf8();
  // The buffer holds the nonce, then the MAC and ciphertext that crypto_secretbox_easy writes. A
  // 22-character token needs nonce + MAC + 22 bytes before the base64 step.
  QByteArray out(crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES + plain.size(), Qt::Uninitialized);
  auto* nonce = reinterpret_cast<unsigned char*>(out.data());
  // Each seal draws a fresh random nonce, so sealing the same token twice gives two different
  // texts.
  randombytes_buf(nonce, crypto_secretbox_NONCEBYTES);
  crypto_secretbox_easy(nonce + crypto_secretbox_NONCEBYTES, reinterpret_cast<const unsigned char*>(plain.constData()),
                        static_cast<unsigned long long>(plain.size()), nonce,
                        reinterpret_cast<const unsigned char*>(key.constData()));
  return QString::fromLatin1(out.toBase64());
}

// Empty when the text is missing or was not sealed with this secret.
QString unsealToken(const QString& sealed, const QByteArray& secret) {
  const QByteArray in = QByteArray::fromBase64(sealed.toLatin1());
  // Input no longer than nonce plus MAC is refused before any decryption, and that includes an
  // empty string. A sealed empty plaintext would also be refused here.
  if (in.size() <= static_cast<qsizetype>(crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES)) return {};
  const QByteArray key = sealKey(secret);
  const auto* nonce = reinterpret_cast<const unsigned char*>(in.constData());
  const qsizetype boxSize = in.size() - static_cast<qsizetype>(crypto_secretbox_NONCEBYTES);
  QByteArray plain(boxSize - static_cast<qsizetype>(crypto_secretbox_MACBYTES), Qt::Uninitialized);
  // Opening fails when the MAC does not verify, either because the secret differs or because bytes
  // were altered; the caller then gets an empty string.
  if (crypto_secretbox_open_easy(reinterpret_cast<unsigned char*>(plain.data()), nonce + crypto_secretbox_NONCEBYTES,
                                 static_cast<unsigned long long>(boxSize), nonce,
                                 reinterpret_cast<const unsigned char*>(key.constData())) != 0)
    return {};
  return QString::fromUtf8(plain);
}

// Returns the hex SHA-256 of the UTF-8 text. Refresh and mail tokens are stored only as this
// digest, so a lookup digests the presented token and compares it with the stored value.
QString digest(const QString& token) {
  return QString::fromLatin1(QCryptographicHash::hash(token.toUtf8(), QCryptographicHash::Sha256).toHex());
}

QJsonObject parseObject(const QString& text) { return QJsonDocument::fromJson(text.toUtf8()).object(); }
QString compact(const QJsonObject& o) { return QString::fromUtf8(QJsonDocument(o).toJson(QJsonDocument::Compact)); }
QString compact(const QJsonArray& a) { return QString::fromUtf8(QJsonDocument(a).toJson(QJsonDocument::Compact)); }

// An empty or whitespace-only body counts as an empty object, so handlers report missing fields
// rather than bad JSON. Valid JSON that is not an object, such as an array, is refused with
// bad_json.
QJsonObject bodyObject(const ApiRequest& request) {
  if (request.body.trimmed().isEmpty()) return {};
  QJsonParseError error{};
  const QJsonDocument doc = QJsonDocument::fromJson(request.body, &error);
  if (error.error != QJsonParseError::NoError || !doc.isObject())
    throw AuthError(400, QStringLiteral("bad_json"),
                    QStringLiteral("Could not parse request body as JSON: ") +
                        (error.error != QJsonParseError::NoError ? error.errorString()
                                                                 : QStringLiteral("expected an object")));
  return doc.object();
}

// Trims and lowercases the address. Lookups compare it with lower(email), so stored addresses
// match however the caller typed the case.
QString normalizeEmail(const QString& email) { return email.trimmed().toLower(); }

// Addresses over 255 characters are refused before the pattern runs. The pattern requires each
// domain label to start and end with a letter or digit and to be at most 63 characters long.
bool isValidEmail(const QString& email) {
  static const QRegularExpression re(QStringLiteral(
      "^[a-zA-Z0-9.!#$%&'*+/=?^_`{|}~-]+@[a-zA-Z0-9](?:[a-zA-Z0-9-]{0,61}[a-zA-Z0-9])?"
      "(?:\\.[a-zA-Z0-9](?:[a-zA-Z0-9-]{0,61}[a-zA-Z0-9])?)*$"));
  return email.size() <= 255 && re.match(email).hasMatch();
}

void requireValidEmail(const QString& email) {
  if (!isValidEmail(email))
    throw AuthError(400, QStringLiteral("validation_failed"),
                    QStringLiteral("Unable to validate email address: invalid format"));
}

// A missing or non-string field reads as an empty string, so callers test isEmpty rather than
// presence.
QString stringField(const QJsonObject& body, const char* name) {
  return body.value(QLatin1String(name)).toString();
}

}  // namespace

// ---------------------------------------------------------------------------------------------
struct AuthService::UserRow {
  // These columns are read through coalesce, so a database null arrives as an empty string.
  // newEmail holds the pending address of an email change.
  QString id, aud, role, email, phone, newEmail;
  // Holds either a bcrypt hash, which the database checks, or an Argon2 hash. It is empty for
  // accounts created by /authorize, which never set a password.
  QByteArray passwordHash;
  QJsonObject appMetadata, userMetadata;
  // Maps each column name to its rfc3339 text for every optional timestamp that is set; a
  // timestamp that is null has no entry.
  QHash<QString, QString> times;  // rfc3339 texts of the optional timestamps (absent = null)
  QString createdAt, updatedAt;
  // True only while banned_until lies after the request's clock time; a null banned_until gives
  // false.
  bool banned = false;
  bool emailConfirmed = false;
  bool isAnonymous = false;
  // Epoch milliseconds of the three *_sent_at columns, each 0 when its column is null.
  qint64 confirmationSentMs = 0, recoverySentMs = 0, emailChangeSentMs = 0;
};

struct AuthService::Issued {
  QString userId;
  QString sessionId;
  // The plaintext refresh token for the client; the database keeps only its digest and its sealed
  // copy.
  QString refreshToken;
  // Holds the authentication methods, each as {"method","timestamp"}, which accessToken places in
  // the amr claim.
  QJsonArray amr;
  // Set only for sessions that come from /authorize, either directly or through a PKCE exchange.
  // When it is non-empty, sessionJson adds provider_token and a random provider_refresh_token.
  QString providerToken;
};

AuthService::AuthService(const BackendConfig& config, const Keys& keys, const ServerClock& clock, QString baseUrl)
    : m_config(config),
      m_keys(keys),
      m_clock(clock),
      m_baseUrl(std::move(baseUrl)),
      m_redirects{config.siteUrl, config.redirectAllowList},
      m_mailer(config.outboxDir) {}

// Gives the server clock in milliseconds as text. SQL turns it into a timestamp with
// to_timestamp($n::float8 / 1000), so writes follow the injected clock instead of the database's
// now().
QString AuthService::now() const { return QString::number(m_clock.nowMs()); }

// Builds a bodyless response whose only header is Location, with the URL percent-encoded by QUrl.
ApiResponse AuthService::redirect(int status, const QString& location) const {
  ApiResponse r;
  r.status = status;
  r.withHeader("Location", QUrl(location).toEncoded());
  return r;
}

// ---------------------------------------------------------------------------------------------
// Dispatch

ApiResponse AuthService::handle(const ApiRequest& request, PgConnection& db) {
  // Strips the eight-character "/auth/v1" prefix, so "/auth/v1/token" becomes "/token". Requests
  // from the open browser routes carry the same prefix.
  const QString path = request.path.mid(QStringLiteral("/auth/v1").size());
  const QByteArray& m = request.method;
  // One transaction per request; a refusal rolls back unless it asks to keep its changes.
  const auto dispatch = [&]() -> ApiResponse {
      // A route matches only when both its path and its method agree. A known path with another
      // method, such as DELETE /user, falls through to the 404.
      if (path == QStringLiteral("/token") && m == "POST") return token(request, db);
      if (path == QStringLiteral("/signup") && m == "POST") return signup(request, db);
      if (path == QStringLiteral("/user") && m == "GET") return getUser(request, db);
      if (path == QStringLiteral("/user") && m == "PUT") return updateUser(request, db);
      if (path == QStringLiteral("/logout") && m == "POST") return logout(request, db);
      if (path == QStringLiteral("/recover") && m == "POST") return recover(request, db);
      if (path == QStringLiteral("/verify") && m == "GET") return verify(request, db);
      if (path == QStringLiteral("/authorize") && m == "GET") return authorize(request, db);
      if (path == QStringLiteral("/settings") && m == "GET") return settings();
      if (path == QStringLiteral("/health") && m == "GET")
        return ApiResponse::json(200, QJsonObject{{QStringLiteral("name"), QStringLiteral("GoTrue")},
                                                  {QStringLiteral("version"), QStringLiteral("local")},
                                                  {QStringLiteral("description"),
                                                   QStringLiteral("GoTrue is a user registration and authentication API")}});
      throw AuthError(404, QStringLiteral("not_found"), QStringLiteral("Not Found"));
  };
  // The transaction begins before any handler runs, so every handler query belongs to it. That
  // includes the row locks taken by loadUser, which are held until commit or rollback.
  db.execScript(QStringLiteral("begin"));
  try {
    ApiResponse response = dispatch();
    db.execScript(QStringLiteral("commit"));
    return response;
  } catch (const AuthError& e) {
    // Only refreshGrant's family revocation sets keepChanges, so that revocation is committed even
    // though it also causes the refusal.
    db.execScript(e.keepChanges ? QStringLiteral("commit") : QStringLiteral("rollback"));
    return renderError(request, e);
  } catch (const PgError& e) {
    db.execScript(QStringLiteral("rollback"));
    qCWarning(lcMail).noquote() << "auth database error:" << e.sqlState << e.message;
    return renderError(request, AuthError(500, QStringLiteral("unexpected_failure"),
                                          QStringLiteral("Unexpected failure, please check server logs for more information")));
  } catch (...) {
    db.execScript(QStringLiteral("rollback"));
    throw;
  }
}

// ---------------------------------------------------------------------------------------------
// Users

std::optional<AuthService::UserRow> AuthService::loadUser(PgConnection& db, const QString& where,
                                                          const QVariantList& params) {
  // The caller's condition uses $1 to $k for its own parameters, and now() is appended as $(k+1)
  // for the ban test. With "id = $1" and one parameter, n is "2" and banned_until is compared with
  // to_timestamp($2::float8 / 1000).
  QVariantList all = params;
  all.append(now());
  const QString n = QString::number(all.size());
  // The where text is spliced into the SQL, so callers pass fixed fragments and keep values in
  // params. Deleted accounts never match. "for update" locks the row, so concurrent requests on
  // one account run one after the other.
  const PgResult r = db.exec(
      QStringLiteral(
          "select id::text, coalesce(aud, ''), coalesce(role, ''), coalesce(email, ''), coalesce(phone, ''), "
          "coalesce(email_change, ''), coalesce(encrypted_password, ''), "
          "coalesce(raw_app_meta_data, '{}'::jsonb)::text, coalesce(raw_user_meta_data, '{}'::jsonb)::text, "
          "auth.rfc3339(coalesce(created_at, now())), auth.rfc3339(coalesce(updated_at, created_at, now())), "
          "coalesce(banned_until > to_timestamp($") +
          n +
          QStringLiteral(
              "::float8 / 1000), false), email_confirmed_at is not null, coalesce(is_anonymous, false), "
              "auth.rfc3339(email_confirmed_at), auth.rfc3339(confirmed_at), auth.rfc3339(phone_confirmed_at), "
              "auth.rfc3339(confirmation_sent_at), auth.rfc3339(recovery_sent_at), auth.rfc3339(email_change_sent_at), "
              "auth.rfc3339(invited_at), auth.rfc3339(last_sign_in_at), auth.rfc3339(banned_until), "
              "auth.rfc3339(deleted_at), "
              "coalesce((extract(epoch from confirmation_sent_at) * 1000)::bigint, 0), "
              "coalesce((extract(epoch from recovery_sent_at) * 1000)::bigint, 0), "
              "coalesce((extract(epoch from email_change_sent_at) * 1000)::bigint, 0) "
              "from auth.users where deleted_at is null and ") +
          where + QStringLiteral(" for update"),
      all);
  // When several rows match, only the first one is read.
  if (r.rows() == 0) return std::nullopt;
  UserRow u;
  u.id = r.text(0, 0);
  u.aud = r.text(0, 1);
  u.role = r.text(0, 2);
  u.email = r.text(0, 3);
  u.phone = r.text(0, 4);
  u.newEmail = r.text(0, 5);
  u.passwordHash = r.bytes(0, 6);
  u.appMetadata = parseObject(r.text(0, 7));
  u.userMetadata = parseObject(r.text(0, 8));
  u.createdAt = r.text(0, 9);
  u.updatedAt = r.text(0, 10);
  // PostgreSQL returns booleans as the text "t" or "f".
  u.banned = r.text(0, 11) == QStringLiteral("t");
  u.emailConfirmed = r.text(0, 12) == QStringLiteral("t");
  u.isAnonymous = r.text(0, 13) == QStringLiteral("t");
  // These names follow the select's columns 14 to 23 in order. Only the non-null ones are stored,
  // so userJson emits just the timestamps that are set.
  const char* const optional[] = {"email_confirmed_at",   "confirmed_at",    "phone_confirmed_at",
                                  "confirmation_sent_at", "recovery_sent_at", "email_change_sent_at",
                                  "invited_at",           "last_sign_in_at", "banned_until",
                                  "deleted_at"};
  for (int i = 0; i < 10; ++i)
    if (!r.isNull(0, 14 + i)) u.times.insert(QString::fromLatin1(optional[i]), r.text(0, 14 + i));
  // Columns 24 to 26 are epoch milliseconds, each 0 when its timestamp is null.
  u.confirmationSentMs = r.text(0, 24).toLongLong();
  u.recoverySentMs = r.text(0, 25).toLongLong();
  u.emailChangeSentMs = r.text(0, 26).toLongLong();
  return u;
}

// Builds one object per identity, oldest first. "identity_id" holds the row id and "id" holds the
// provider's id for the account, while last_sign_in_at is left out when it is null instead of
// being sent as null.
QJsonArray AuthService::identitiesJson(const QString& userId, PgConnection& db) const {
  const PgResult r = db.exec(
      QStringLiteral("select id::text, provider_id, user_id::text, identity_data::text, provider, "
                     "auth.rfc3339(last_sign_in_at), auth.rfc3339(created_at), auth.rfc3339(updated_at), "
                     "coalesce(email, '') from auth.identities where user_id = $1 order by created_at"),
      {userId});
  QJsonArray out;
  for (int i = 0; i < r.rows(); ++i) {
    QJsonObject o{{QStringLiteral("identity_id"), r.text(i, 0)},
                  {QStringLiteral("id"), r.text(i, 1)},
                  {QStringLiteral("user_id"), r.text(i, 2)},
                  {QStringLiteral("identity_data"), parseObject(r.text(i, 3))},
                  {QStringLiteral("provider"), r.text(i, 4)},
                  {QStringLiteral("created_at"), r.text(i, 6)},
                  {QStringLiteral("updated_at"), r.text(i, 7)},
                  {QStringLiteral("email"), r.text(i, 8)}};
    if (!r.isNull(i, 5)) o.insert(QStringLiteral("last_sign_in_at"), r.text(i, 5));
    out.append(o);
  }
  return out;
}

// Issues an identities query on each call, so it needs the request's connection. Optional
// timestamps are merged in from UserRow::times, and new_email appears only while an email change
// is pending.
QJsonObject AuthService::userJson(const UserRow& u, PgConnection& db) const {
  QJsonObject o{{QStringLiteral("id"), u.id},
                {QStringLiteral("aud"), u.aud},
                {QStringLiteral("role"), u.role},
                {QStringLiteral("email"), u.email},
                {QStringLiteral("phone"), u.phone},
                {QStringLiteral("app_metadata"), u.appMetadata},
                {QStringLiteral("user_metadata"), u.userMetadata},
                {QStringLiteral("identities"), identitiesJson(u.id, db)},
                {QStringLiteral("created_at"), u.createdAt},
                {QStringLiteral("updated_at"), u.updatedAt},
                {QStringLiteral("is_anonymous"), u.isAnonymous}};
  for (auto it = u.times.cbegin(); it != u.times.cend(); ++it) o.insert(it.key(), it.value());
  if (!u.newEmail.isEmpty()) o.insert(QStringLiteral("new_email"), u.newEmail);
  return o;
}

// Inserts the user and then its email identity, with the user id serving as both provider_id and
// user_id ($1 and $4 both get id). When confirmed is set, email_confirmed_at becomes nowMs and
// user_metadata gains email_verified; otherwise /verify sets the confirmation later. identity_data
// always records both email_verified and phone_verified.
QString createEmailUser(PgConnection& db, const NewUser& user, bool fastHashing, qint64 nowMs) {
  const QString id = uuid();
  const QString email = normalizeEmail(user.email);
  QJsonObject metadata = user.userMetadata;
  if (user.confirmed) metadata.insert(QStringLiteral("email_verified"), true);
  const QString nowText = QString::number(nowMs);
  db.exec(QStringLiteral(
              "insert into auth.users (instance_id, id, aud, role, email, encrypted_password, email_confirmed_at, "
              "raw_app_meta_data, raw_user_meta_data, created_at, updated_at, is_sso_user, is_anonymous) "
              "values ('00000000-0000-0000-0000-000000000000', $1, 'authenticated', 'authenticated', $2, $3, "
              "case when $4 then to_timestamp($6::float8 / 1000) end, "
              "'{\"provider\":\"email\",\"providers\":[\"email\"]}'::jsonb, $5::jsonb, "
              "to_timestamp($6::float8 / 1000), to_timestamp($6::float8 / 1000), false, false)"),
          {id, email, QString::fromLatin1(hashPassword(user.password, fastHashing)), user.confirmed ? "true" : "false",
           compact(metadata), nowText});
  QJsonObject identityData = user.userMetadata;
  identityData.insert(QStringLiteral("sub"), id);
  identityData.insert(QStringLiteral("email"), email);
  identityData.insert(QStringLiteral("email_verified"), user.confirmed);
  identityData.insert(QStringLiteral("phone_verified"), false);
  db.exec(QStringLiteral("insert into auth.identities (provider_id, user_id, identity_data, provider, created_at, "
                         "updated_at) values ($1, $4, $2::jsonb, 'email', to_timestamp($3::float8 / 1000), "
                         "to_timestamp($3::float8 / 1000))"),
          {id, compact(identityData), nowText, id});
  return id;
}

bool AuthService::passwordMatches(PgConnection& db, const UserRow& user, const QString& password) const {
  // An empty hash never matches, so accounts without a password cannot use the password grant.
  if (user.passwordHash.isEmpty()) return false;
  // The database checks bcrypt hashes with crypt(password, hash), which re-hashes using the salt
  // stored in the hash and equals the hash only for the right password.
  if (isBcryptHash(user.passwordHash))
    return db.exec(QStringLiteral("select extensions.crypt($1, $2) = $2"), {password, QString::fromLatin1(user.passwordHash)})
               .text(0, 0) == QStringLiteral("t");
  return verifyArgon2(user.passwordHash, password);
}

// Throws instead of returning a result. Five characters such as "abcde" fail the first check with
// reasons ["length"]. Forty copies of "é" pass it as 40 characters but are 80 UTF-8 bytes, so they
// fail the second.
void AuthService::checkPassword(const QString& password) const {
  if (password.size() < kMinPasswordLength)
    throw AuthError::weakPassword(
        QStringLiteral("Password should be at least %1 characters.").arg(kMinPasswordLength), {QStringLiteral("length")});
  if (password.toUtf8().size() > kMaxPasswordBytes)
    throw AuthError(422, QStringLiteral("validation_failed"),
                    QStringLiteral("Password cannot be longer than %1 characters").arg(kMaxPasswordBytes));
}

// ---------------------------------------------------------------------------------------------
// Sessions and tokens

QByteArray AuthService::accessToken(const UserRow& user, const QString& sessionId, const QJsonArray& amr) const {
  // exp is iat + jwtExpirySeconds, so iat 1,000,000 with a 3600-second expiry gives exp 1,003,600.
  // An empty aud or role falls back to "authenticated", and every token is signed with
  // m_keys.jwtSecret at aal1.
  const qint64 iat = m_clock.nowSeconds();
  return Jwt::sign(QJsonObject{{QStringLiteral("iss"), QString(m_baseUrl + QStringLiteral("/auth/v1"))},
                               {QStringLiteral("sub"), user.id},
                               {QStringLiteral("aud"), user.aud.isEmpty() ? QStringLiteral("authenticated") : user.aud},
                               {QStringLiteral("exp"), iat + m_config.jwtExpirySeconds},
                               {QStringLiteral("iat"), iat},
                               {QStringLiteral("email"), user.email},
                               {QStringLiteral("phone"), user.phone},
                               {QStringLiteral("role"), user.role.isEmpty() ? QStringLiteral("authenticated") : user.role},
                               {QStringLiteral("app_metadata"), user.appMetadata},
                               {QStringLiteral("user_metadata"), user.userMetadata},
                               {QStringLiteral("aal"), QStringLiteral("aal1")},
                               {QStringLiteral("amr"), amr},
                               {QStringLiteral("session_id"), sessionId},
                               {QStringLiteral("is_anonymous"), user.isAnonymous}},
                   m_keys.jwtSecret);
}

// Uses 16 random bytes. The stored digest serves lookups, and the sealed copy lets refreshGrant
// hand the same token back. parent holds the replaced token's digest, or null for a session's
// first token.
QString AuthService::newRefreshToken(PgConnection& db, const QString& userId, const QString& sessionId,
                                     const QString& parentHash) {
  const QString token = randomToken(16);
  db.exec(QStringLiteral("insert into auth.refresh_tokens (token_hash, user_id, session_id, parent, created_at, "
                         "updated_at, sealed) values ($1, $2, $3, $4, to_timestamp($5::float8 / 1000), "
                         "to_timestamp($5::float8 / 1000), $6)"),
          {digest(token), userId, sessionId, parentHash.isEmpty() ? QVariant() : QVariant(parentHash), now(),
           sealToken(token, m_keys.jwtSecret)});
  return token;
}

// Inserts the session row first, then its first refresh token, then the user's last_sign_in_at. A
// sessionJson built afterwards therefore reads the updated user. amr holds a single entry with the
// given method and the current second.
AuthService::Issued AuthService::startSession(PgConnection& db, const QString& userId, const QString& amrMethod) {
  Issued issued;
  issued.userId = userId;
  issued.sessionId = uuid();
  issued.amr = QJsonArray{QJsonObject{{QStringLiteral("method"), amrMethod},
                                      {QStringLiteral("timestamp"), m_clock.nowSeconds()}}};
  db.exec(QStringLiteral("insert into auth.sessions (id, user_id, created_at, updated_at, amr) values ($1, $2, "
                         "to_timestamp($3::float8 / 1000), to_timestamp($3::float8 / 1000), $4::jsonb)"),
          {issued.sessionId, userId, now(), compact(issued.amr)});
  issued.refreshToken = newRefreshToken(db, userId, issued.sessionId, {});
  db.exec(QStringLiteral("update auth.users set last_sign_in_at = to_timestamp($2::float8 / 1000), "
                         "updated_at = to_timestamp($2::float8 / 1000) where id = $1"),
          {userId, now()});
  return issued;
}

// Reloads the user so the answer shows the writes made earlier in this transaction, such as the
// sign-in time, a confirmation or an email change. Each call also draws a new
// provider_refresh_token when a provider token is present.
QJsonObject AuthService::sessionJson(const Issued& issued, PgConnection& db) {
  const auto user = loadUser(db, QStringLiteral("id = $1"), {issued.userId});
  if (!user) throw AuthError(500, QStringLiteral("unexpected_failure"), QStringLiteral("user vanished"));
  QJsonObject o{{QStringLiteral("access_token"), QString::fromLatin1(accessToken(*user, issued.sessionId, issued.amr))},
                {QStringLiteral("token_type"), QStringLiteral("bearer")},
                {QStringLiteral("expires_in"), m_config.jwtExpirySeconds},
                {QStringLiteral("expires_at"), m_clock.nowSeconds() + m_config.jwtExpirySeconds},
                {QStringLiteral("refresh_token"), issued.refreshToken},
                {QStringLiteral("user"), userJson(*user, db)}};
  if (!issued.providerToken.isEmpty()) {
    o.insert(QStringLiteral("provider_token"), issued.providerToken);
    o.insert(QStringLiteral("provider_refresh_token"), randomToken(16));
  }
  return o;
}

// Checks run in this order: a bearer token is present (401), the token was accepted (403 with its
// error), sub parses as a UUID, and a live user row exists, locked. When the token has a
// session_id, that session must still belong to the user; without a session_id the caller gets an
// empty session id.
AuthService::UserRow AuthService::requireUser(const ApiRequest& request, PgConnection& db, QString* sessionId) {
  if (request.bearerToken.isEmpty())
    throw AuthError(401, QStringLiteral("no_authorization"), QStringLiteral("This endpoint requires a valid Bearer token"));
  if (request.tokenRefused())
    throw AuthError(403, QStringLiteral("bad_jwt"),
                    QStringLiteral("invalid JWT: unable to parse or verify signature, ") + request.tokenError);
  const QString sub = request.caller.userId();
  if (sub.isEmpty() || QUuid::fromString(sub).isNull())
    throw AuthError(403, QStringLiteral("bad_jwt"), QStringLiteral("invalid claim: missing sub claim"));
  auto user = loadUser(db, QStringLiteral("id = $1::uuid"), {sub});
  if (!user) throw AuthError(403, QStringLiteral("user_not_found"), QStringLiteral("User from sub claim in JWT does not exist"));
  const QString session = request.caller.claims.value(QStringLiteral("session_id")).toString();
  if (!session.isEmpty()) {
    if (QUuid::fromString(session).isNull() ||
        db.exec(QStringLiteral("select 1 from auth.sessions where id = $1::uuid and user_id = $2::uuid"), {session, sub})
                .rows() == 0)
      throw AuthError(403, QStringLiteral("session_not_found"),
                      QStringLiteral("Session from session_id claim in JWT does not exist"));
  }
  if (sessionId) *sessionId = session;
  return *user;
}

// ---------------------------------------------------------------------------------------------
// /token

ApiResponse AuthService::token(const ApiRequest& request, PgConnection& db) {
  // grant_type comes from the query string, while the credentials come from the JSON body.
  const QString grant = request.queryValue(QStringLiteral("grant_type"));
  const QJsonObject body = bodyObject(request);
  if (grant == QStringLiteral("password")) return passwordGrant(body, db);
  if (grant == QStringLiteral("refresh_token")) return refreshGrant(body, db);
  if (grant == QStringLiteral("pkce")) return pkceGrant(body, db);
  throw AuthError(400, QStringLiteral("validation_failed"), QStringLiteral("unsupported_grant_type"));
}

ApiResponse AuthService::passwordGrant(const QJsonObject& body, PgConnection& db) {
  // Exactly one of email or phone must be given. Email lookups skip SSO accounts and compare
  // case-insensitively, while phone lookups compare the trimmed text as is.
  const QString email = normalizeEmail(stringField(body, "email"));
  const QString phone = stringField(body, "phone").trimmed();
  const QString password = stringField(body, "password");
  if (!email.isEmpty() && !phone.isEmpty())
    throw AuthError(400, QStringLiteral("validation_failed"), QStringLiteral("Only an email address or phone number should be provided on login."));
  if (email.isEmpty() && phone.isEmpty())
    throw AuthError(400, QStringLiteral("validation_failed"), QStringLiteral("missing email or phone"));
  const auto user = email.isEmpty() ? loadUser(db, QStringLiteral("phone = $1"), {phone})
                                    : loadUser(db, QStringLiteral("lower(email) = $1 and is_sso_user = false"), {email});
  // Unknown account and wrong password answer alike, so the answer reveals nothing.
  if (!user || !passwordMatches(db, *user, password))
    throw AuthError(400, QStringLiteral("invalid_credentials"), QStringLiteral("Invalid login credentials"));
  // The ban and confirmation answers come only after the password has matched. Only email logins
  // require a confirmed address.
  if (user->banned) throw AuthError(400, QStringLiteral("user_banned"), QStringLiteral("User is banned"));
  if (!email.isEmpty() && !user->emailConfirmed)
    throw AuthError(400, QStringLiteral("email_not_confirmed"), QStringLiteral("Email not confirmed"));
  // The amr method is "password", and the email identity's last_sign_in_at is refreshed alongside
  // the session.
  const Issued issued = startSession(db, user->id, QStringLiteral("password"));
  db.exec(QStringLiteral("update auth.identities set last_sign_in_at = to_timestamp($2::float8 / 1000) "
                         "where user_id = $1 and provider = 'email'"),
          {user->id, now()});
  return ApiResponse::json(200, sessionJson(issued, db));
}

ApiResponse AuthService::refreshGrant(const QJsonObject& body, PgConnection& db) {
  const QString presented = stringField(body, "refresh_token");
  // A missing token is answered in the OAuth body shape, {"error","error_description"}.
  if (presented.isEmpty()) throw AuthError::oauth(QStringLiteral("invalid_request"), QStringLiteral("refresh_token required"));
  const QString hash = digest(presented);
  // The token row is locked, so two refreshes with the same token run one after the other. The
  // second one then sees revoked = true and takes the reuse path below.
  const PgResult t = db.exec(QStringLiteral("select id, user_id::text, session_id::text, revoked, "
                                            "(extract(epoch from updated_at) * 1000)::bigint, family_revoked "
                                            "from auth.refresh_tokens where token_hash = $1 for update"),
                             {hash});
  if (t.rows() == 0)
    throw AuthError(400, QStringLiteral("refresh_token_not_found"),
                    QStringLiteral("Invalid Refresh Token: Refresh Token Not Found"));
  const QString tokenId = t.text(0, 0);
  const QString userId = t.text(0, 1);
  const QString sessionId = t.text(0, 2);
  const bool revoked = t.text(0, 3) == QStringLiteral("t");
  // updated_at is set whenever a token is revoked, so for a revoked token it marks when the token
  // was spent and anchors the grace window.
  const qint64 revokedAtMs = t.text(0, 4).toLongLong();
  const bool familyRevoked = t.text(0, 5) == QStringLiteral("t");

  // A missing or deleted user is reported as an unknown token, not as a missing user.
  const auto user = loadUser(db, QStringLiteral("id = $1::uuid"), {userId});
  if (!user)
    throw AuthError(400, QStringLiteral("refresh_token_not_found"),
                    QStringLiteral("Invalid Refresh Token: Refresh Token Not Found"));
  if (user->banned) throw AuthError(400, QStringLiteral("user_banned"), QStringLiteral("Invalid Refresh Token: User Banned"));
  // A null not_after counts as not expired. The expire-sessions control route sets not_after to
  // now, which triggers session_expired here.
  const PgResult s = db.exec(QStringLiteral("select amr::text, coalesce(not_after <= to_timestamp($2::float8 / 1000), false) "
                                            "from auth.sessions where id = $1 for update"),
                             {sessionId, now()});
  if (s.rows() == 0)
    throw AuthError(400, QStringLiteral("session_not_found"),
                    QStringLiteral("Invalid Refresh Token: No Valid Session Found"));
  if (s.text(0, 1) == QStringLiteral("t"))
    throw AuthError(400, QStringLiteral("session_expired"),
                    QStringLiteral("Invalid Refresh Token: Session Expired"));

  Issued issued;
  issued.userId = userId;
  issued.sessionId = sessionId;
  // The new access token keeps the amr recorded when the session started.
  issued.amr = QJsonDocument::fromJson(s.text(0, 0).toUtf8()).array();

  // The token being replaced: normally the presented one. A client that lost the answer of
  // its last refresh presents that token's parent again; it is given the active child back
  // (with a new access token) and nothing is rotated.
  QString replacedId = tokenId;
  QString replacedHash = hash;
  if (revoked) {
    const PgResult active = db.exec(QStringLiteral("select id, token_hash, coalesce(sealed, '') from auth.refresh_tokens "
                                                   "where session_id = $1 and revoked = false and parent = $2 "
                                                   "order by id desc limit 1"),
                                    {sessionId, hash});
    // A live child of the presented token is found however long ago the parent was spent. If the
    // child's sealed copy opens and its digest matches, that same child is returned. Otherwise the
    // child itself is rotated, so the client still ends up with a working token.
    if (active.rows() == 1) {
      const QString activeToken = unsealToken(active.text(0, 2), m_keys.jwtSecret);
      if (!activeToken.isEmpty() && digest(activeToken) == active.text(0, 1)) issued.refreshToken = activeToken;
      // A token from before tokens were sealed cannot be handed back: rotate it instead.
      replacedId = active.text(0, 0);
      replacedHash = active.text(0, 1);
    } else if (familyRevoked || m_clock.nowMs() > revokedAtMs + m_config.refreshReuseIntervalSeconds * 1000) {
      // Reuse of a spent token outside the grace window: treat the family as stolen.
      db.exec(QStringLiteral("update auth.refresh_tokens set revoked = true, family_revoked = true, "
                             "updated_at = to_timestamp($2::float8 / 1000) where session_id = $1"),
              {sessionId, now()});
      AuthError error(400, QStringLiteral("refresh_token_already_used"), QStringLiteral("Invalid Refresh Token: Already Used"));
      error.keepChanges = true;
      throw error;
    }
  }
  // Revokes the replaced token and issues a child that points to it by digest; the reuse lookup
  // above follows this chain. The "revoked = false" guard turns the update into a no-op for a
  // token that was already spent.
  if (issued.refreshToken.isEmpty()) {
    db.exec(QStringLiteral("update auth.refresh_tokens set revoked = true, updated_at = to_timestamp($2::float8 / 1000) "
                           "where id = $1 and revoked = false"),
            {replacedId, now()});
    issued.refreshToken = newRefreshToken(db, userId, sessionId, replacedHash);
  }
  // The session's refreshed_at and updated_at record every successful refresh, including one that
  // hands back an existing child.
  db.exec(QStringLiteral("update auth.sessions set refreshed_at = to_timestamp($2::float8 / 1000), "
                         "updated_at = to_timestamp($2::float8 / 1000) where id = $1"),
          {sessionId, now()});
  return ApiResponse::json(200, sessionJson(issued, db));
}

ApiResponse AuthService::pkceGrant(const QJsonObject& body, PgConnection& db) {
  const QString code = stringField(body, "auth_code");
  const QString verifier = stringField(body, "code_verifier");
  if (code.isEmpty() || verifier.isEmpty())
    throw AuthError(400, QStringLiteral("validation_failed"),
                    QStringLiteral("invalid request: both auth code and code verifier should be non-empty"));
  // Column 6 becomes true once auth_code_issued_at (or created_at when no code was issued) plus
  // flowStateExpirySeconds is at or before now. A code issued at second 1,000 with a 300-second
  // expiry is expired from second 1,300 on.
  const PgResult f = db.exec(
      QStringLiteral("select id::text, user_id::text, code_challenge_method, code_challenge, authentication_method, "
                     "coalesce(provider_access_token, ''), "
                     "coalesce(auth_code_issued_at, created_at) + make_interval(secs => $2::float8) "
                     "  <= to_timestamp($3::float8 / 1000) "
                     "from auth.flow_state where auth_code = $1 for update"),
      {code, QString::number(m_config.flowStateExpirySeconds), now()});
  // A flow row without a user is treated the same as a missing one.
  if (f.rows() == 0 || f.isNull(0, 1))
    throw AuthError(404, QStringLiteral("flow_state_not_found"),
                    QStringLiteral("invalid flow state, no valid flow state found"));
  if (f.text(0, 6) == QStringLiteral("t"))
    throw AuthError(422, QStringLiteral("flow_state_expired"), QStringLiteral("invalid flow state, flow state has expired"));
  const QString method = f.text(0, 2);
  const QString challenge = f.text(0, 3);
  // For "s256" the verifier is hashed with SHA-256 and base64url-encoded before the comparison;
  // for "plain" it is compared as is. checkPkceParams stored the method in lower case.
  const QString computed =
      method == QStringLiteral("s256")
          ? QString::fromLatin1(Jwt::base64Url(QCryptographicHash::hash(verifier.toUtf8(), QCryptographicHash::Sha256)))
          : verifier;
  // Lengths are compared first because sodium_memcmp needs equal lengths; it then compares the
  // bytes in constant time.
  if (computed.size() != challenge.size() ||
      sodium_memcmp(computed.toLatin1().constData(), challenge.toLatin1().constData(), static_cast<size_t>(challenge.size())) != 0)
    throw AuthError(400, QStringLiteral("bad_code_verifier"),
                    QStringLiteral("code challenge does not match previously saved code verifier"));
  // Single use: the flow is gone once it produced a session.
  db.exec(QStringLiteral("delete from auth.flow_state where id = $1"), {f.text(0, 0)});
  // The delete runs inside the request's transaction. If the user check below refuses, the
  // rollback restores the flow row and its code stays usable until it expires.
  const auto user = loadUser(db, QStringLiteral("id = $1::uuid"), {f.text(0, 1)});
  if (!user) throw AuthError(404, QStringLiteral("user_not_found"), QStringLiteral("User not found"));
  if (user->banned) throw AuthError(400, QStringLiteral("user_banned"), QStringLiteral("User is banned"));
  const QString authMethod = f.text(0, 4);
  // The session's amr takes the flow's authentication_method, such as "email/signup", "recovery",
  // "email_change" or "oauth".
  Issued issued = startSession(db, user->id, authMethod);
  // Email flows store no provider token, so only OAuth exchanges add provider tokens to the
  // answer.
  issued.providerToken = f.text(0, 5);
  return ApiResponse::json(200, sessionJson(issued, db));
}

// ---------------------------------------------------------------------------------------------
// PKCE parameters and flow state

void AuthService::checkPkceParams(const QJsonObject& body, QString* challenge, QString* method) const {
  *challenge = stringField(body, "code_challenge");
  *method = stringField(body, "code_challenge_method").toLower();
  // When both fields are absent, the request is not PKCE: both outputs stay empty and callers
  // create no flow state. The method was lowercased above, so "S256" is accepted as well.
  if (challenge->isEmpty() && method->isEmpty()) return;
  if (challenge->isEmpty() || method->isEmpty())
    throw AuthError(400, QStringLiteral("validation_failed"),
                    QStringLiteral("PKCE flow requires code_challenge_method and code_challenge"));
  if (*method != QStringLiteral("s256") && *method != QStringLiteral("plain"))
    throw AuthError(400, QStringLiteral("validation_failed"),
                    QStringLiteral("code challenge method not supported"));
  // Accepts 43 to 128 characters from the unreserved set, so a 42-character challenge is refused.
  static const QRegularExpression shape(QStringLiteral("^[A-Za-z0-9._~-]{43,128}$"));
  if (!shape.match(*challenge).hasMatch())
    throw AuthError(400, QStringLiteral("validation_failed"),
                    QStringLiteral("code challenge has to be between 43 and 128 characters from [A-Za-z0-9._~-]"));
}

// auth_code stays null here. /verify fills it in when the mailed link is followed, while
// /authorize fills it in immediately. The new row's id is returned.
QString AuthService::createFlowState(PgConnection& db, const QString& userId, const QString& challenge,
                                     const QString& method, const QString& providerType,
                                     const QString& authenticationMethod) {
  return db
      .exec(QStringLiteral("insert into auth.flow_state (user_id, code_challenge_method, code_challenge, provider_type, "
                           "authentication_method, created_at, updated_at) values ($1, $2, $3, $4, $5, "
                           "to_timestamp($6::float8 / 1000), to_timestamp($6::float8 / 1000)) returning id::text"),
            {userId, method, challenge, providerType, authenticationMethod, now()})
      .text(0, 0);
}

// Builds the mailed link back to this server's /verify, carrying the raw token, its type and the
// chosen redirect.
QString AuthService::verifyLink(const QString& token, const QString& type, const QString& redirectTo) const {
  return m_baseUrl + QStringLiteral("/auth/v1/verify?") +
         formEncode({{QStringLiteral("token"), token},
                     {QStringLiteral("type"), type},
                     {QStringLiteral("redirect_to"), redirectTo}});
}

void AuthService::checkMailFrequency(const QString& key) {
  // Keyed by the address as typed, whether or not an account has it, so the limit itself
  // does not reveal which addresses are registered.
  const qint64 nowMs = m_clock.nowMs();
  // -1 marks a key that has never been used. With a last send at 10,000 ms and now at 25,500 ms,
  // 15,500 ms have passed, so wait = (60,000 − 15,500 + 999) / 1000 = 45, which is 44.5 seconds
  // rounded up.
  const qint64 last = m_lastMailMs.value(key, -1);
  if (last >= 0 && nowMs - last < kMailFrequencySeconds * 1000) {
    const qint64 wait = (kMailFrequencySeconds * 1000 - (nowMs - last) + 999) / 1000;
    throw AuthError(429, QStringLiteral("over_email_send_rate_limit"),
                    QStringLiteral("For security purposes, you can only request this after %1 seconds.").arg(wait));
  }
  // The time is recorded only when a send is allowed. It lives in memory, so a later rollback of
  // the request does not clear it.
  m_lastMailMs.insert(key, nowMs);
}

// ---------------------------------------------------------------------------------------------
// /signup

ApiResponse AuthService::signup(const ApiRequest& request, PgConnection& db) {
  const QJsonObject body = bodyObject(request);
  const QString password = stringField(body, "password");
  // Checks run in this order: password present, email present, email format, password strength,
  // PKCE fields, and finally data.
  if (password.isEmpty())
    throw AuthError(400, QStringLiteral("validation_failed"), QStringLiteral("Signup requires a valid password"));
  const QString email = normalizeEmail(stringField(body, "email"));
  if (email.isEmpty())
    throw AuthError(400, QStringLiteral("validation_failed"), QStringLiteral("To signup, please provide your email"));
  requireValidEmail(email);
  checkPassword(password);
  QString challenge, method;
  checkPkceParams(body, &challenge, &method);
  // An absent or null data is treated as an empty object; any other non-object is refused.
  const QJsonValue dataValue = body.value(QStringLiteral("data"));
  if (!dataValue.isUndefined() && !dataValue.isNull() && !dataValue.isObject())
    throw AuthError(400, QStringLiteral("validation_failed"), QStringLiteral("data must be an object"));
  const QJsonObject data = dataValue.toObject();
  const QString redirectTo = m_redirects.choose(request.queryValue(QStringLiteral("redirect_to")));

  const auto existing = loadUser(db, QStringLiteral("lower(email) = $1 and is_sso_user = false"), {email});
  // When email confirmation is off, an existing address is refused outright.
  if (existing && !m_config.confirmEmail)
    throw AuthError(422, QStringLiteral("user_already_exists"), QStringLiteral("User already registered"));
  if (existing && existing->emailConfirmed) {
    // Already registered and confirmed: an obfuscated user with no identities, no mail sent.
    QJsonObject fake{{QStringLiteral("id"), uuid()},
                     {QStringLiteral("aud"), QStringLiteral("authenticated")},
                     {QStringLiteral("role"), QStringLiteral("authenticated")},
                     {QStringLiteral("email"), email},
                     {QStringLiteral("phone"), QString()},
                     {QStringLiteral("confirmation_sent_at"), m_clock.now().toString(Qt::ISODateWithMs)},
                     {QStringLiteral("app_metadata"), QJsonObject{{QStringLiteral("provider"), QStringLiteral("email")},
                                                                 {QStringLiteral("providers"), QJsonArray{QStringLiteral("email")}}}},
                     {QStringLiteral("user_metadata"), data},
                     {QStringLiteral("identities"), QJsonArray{}},
                     {QStringLiteral("created_at"), m_clock.now().toString(Qt::ISODateWithMs)},
                     {QStringLiteral("updated_at"), m_clock.now().toString(Qt::ISODateWithMs)},
                     {QStringLiteral("is_anonymous"), false}};
    // Nothing was written, so handle commits an empty transaction; the random id belongs to no
    // account.
    return ApiResponse::json(200, fake);
  }

  QString userId;
  if (existing) {
    userId = existing->id;  // unconfirmed: left as it is, the confirmation mail goes out again
  } else {
    // confirmed is !confirmEmail, so with confirmation off the account is confirmed at once and
    // gets a session below. An existing unconfirmed account keeps its old password.
    userId = createEmailUser(db, NewUser{email, password, data, !m_config.confirmEmail}, m_config.fastPasswordHashing,
                             m_clock.nowMs());
  }
  if (!m_config.confirmEmail) {
    const Issued issued = startSession(db, userId, QStringLiteral("password"));
    return ApiResponse::json(200, sessionJson(issued, db));
  }

  // The limit applies only when a mail will go out, and it is keyed by address. A refusal here
  // rolls back the user created just above.
  checkMailFrequency(QStringLiteral("signup:") + email);
  // The "pkce_" prefix travels in the link, and /verify uses it to choose between issuing a code
  // and issuing tokens.
  const QString token = (challenge.isEmpty() ? QString() : QStringLiteral("pkce_")) + randomToken();
  // Overwrites any earlier confirmation token, so only the newest mailed link still works.
  db.exec(QStringLiteral("update auth.users set confirmation_token = $2, confirmation_sent_at = to_timestamp($3::float8 / 1000) "
                         "where id = $1"),
          {userId, digest(token), now()});
  // /verify looks up the flow by the authentication_method "email/signup" given here.
  if (!challenge.isEmpty())
    createFlowState(db, userId, challenge, method, QStringLiteral("email"), QStringLiteral("email/signup"));
  m_mailer.send(QStringLiteral("signup"), email, QStringLiteral("Confirm Your Signup"),
                verifyLink(token, QStringLiteral("signup"), redirectTo), m_clock.nowMs());
  // The reload lets the answer show confirmation_sent_at.
  const auto user = loadUser(db, QStringLiteral("id = $1::uuid"), {userId});
  return ApiResponse::json(200, userJson(*user, db));
}

// ---------------------------------------------------------------------------------------------
// /user

ApiResponse AuthService::getUser(const ApiRequest& request, PgConnection& db) {
  const UserRow user = requireUser(request, db, nullptr);
  return ApiResponse::json(200, userJson(user, db));
}

ApiResponse AuthService::updateUser(const ApiRequest& request, PgConnection& db) {
  QString sessionId;
  // sessionId is the session named by the caller's token, or empty when the token names none.
  UserRow user = requireUser(request, db, &sessionId);
  const QJsonObject body = bodyObject(request);
  if (body.contains(QStringLiteral("app_metadata")))
    throw AuthError(403, QStringLiteral("not_admin"), QStringLiteral("Updating app_metadata requires admin privileges"));
  QString challenge, method;
  // The PKCE fields are validated even when the email does not change, but they are used only for
  // an email change.
  checkPkceParams(body, &challenge, &method);

  const QJsonValue data = body.value(QStringLiteral("data"));
  // Merging {"a":1,"b":2} with {"a":null,"c":3} gives {"b":2,"c":3}: a null value deletes its key.
  // A later refusal in this request rolls this write back.
  if (!data.isUndefined() && !data.isNull()) {
    if (!data.isObject()) throw AuthError(400, QStringLiteral("validation_failed"), QStringLiteral("data must be an object"));
    QJsonObject merged = user.userMetadata;
    const QJsonObject changes = data.toObject();
    for (auto it = changes.begin(); it != changes.end(); ++it) {
      if (it.value().isNull())
        merged.remove(it.key());
      else
        merged.insert(it.key(), it.value());
    }
    db.exec(QStringLiteral("update auth.users set raw_user_meta_data = $2::jsonb, updated_at = to_timestamp($3::float8 / 1000) "
                           "where id = $1"),
            {user.id, compact(merged), now()});
  }

  // The key's presence alone starts a password change, so an empty string is refused by
  // checkPassword.
  if (body.contains(QStringLiteral("password"))) {
    const QString password = stringField(body, "password");
    checkPassword(password);
    // The comparison uses the hash loaded at the start of this request.
    if (passwordMatches(db, user, password))
      throw AuthError(422, QStringLiteral("same_password"),
                      QStringLiteral("New password should be different from the old password."));
    // When the token named no session, $2 is '' and the delete below removes every session of the
    // account.
    db.exec(QStringLiteral("update auth.users set encrypted_password = $2, updated_at = to_timestamp($3::float8 / 1000) "
                           "where id = $1"),
            {user.id, QString::fromLatin1(hashPassword(password, m_config.fastPasswordHashing)), now()});
    // A new password ends every other session of the account.
    db.exec(QStringLiteral("delete from auth.sessions where user_id = $1::uuid and ($2::text = '' or id <> nullif($2::text, '')::uuid)"),
            {user.id, sessionId});
  }

  if (body.contains(QStringLiteral("email"))) {
    const QString email = normalizeEmail(stringField(body, "email"));
    requireValidEmail(email);
    // An address that is unchanged after normalizing leaves everything as it is.
    if (email != user.email) {
      // The duplicate check does not skip deleted accounts, so their addresses also count as
      // taken.
      if (db.exec(QStringLiteral("select 1 from auth.users where lower(email) = $1 and id <> $2::uuid"), {email, user.id})
              .rows() > 0)
        throw AuthError(422, QStringLiteral("email_exists"),
                        QStringLiteral("A user with this email address has already been registered"));
      // This limit is keyed by user id instead of address.
      checkMailFrequency(QStringLiteral("email_change:") + user.id);
      const QString redirectTo = m_redirects.choose(request.queryValue(QStringLiteral("redirect_to")));
      const QString prefix = challenge.isEmpty() ? QString() : QStringLiteral("pkce_");
      const QString tokenNew = prefix + randomToken();
      const QString tokenCurrent = prefix + randomToken();
      // email_change_token_current stays empty when the account has no address, which lets /verify
      // finish on the new address's link alone. A confirm_status of 0 means neither link has been
      // followed yet.
      db.exec(QStringLiteral("update auth.users set email_change = $2, email_change_token_new = $3, "
                             "email_change_token_current = $4, email_change_confirm_status = 0, "
                             "email_change_sent_at = to_timestamp($5::float8 / 1000), "
                             "updated_at = to_timestamp($5::float8 / 1000) where id = $1"),
              {user.id, email, digest(tokenNew), user.email.isEmpty() ? QString() : digest(tokenCurrent), now()});
      if (!challenge.isEmpty())
        createFlowState(db, user.id, challenge, method, QStringLiteral("email"), QStringLiteral("email_change"));
      // Both addresses confirm the change, as with secure e-mail change on the hosted service.
      m_mailer.send(QStringLiteral("email_change_new"), email, QStringLiteral("Confirm Change of Email"),
                    verifyLink(tokenNew, QStringLiteral("email_change"), redirectTo), m_clock.nowMs());
      // A current-address mail goes out only when the account has an address; this matches the
      // empty current token above.
      if (!user.email.isEmpty())
        m_mailer.send(QStringLiteral("email_change_current"), user.email, QStringLiteral("Confirm Change of Email"),
                      verifyLink(tokenCurrent, QStringLiteral("email_change"), redirectTo), m_clock.nowMs());
    }
  }
  // The reload reflects the metadata, password and pending email written above.
  const auto updated = loadUser(db, QStringLiteral("id = $1::uuid"), {user.id});
  return ApiResponse::json(200, userJson(*updated, db));
}

// ---------------------------------------------------------------------------------------------
// /logout, /recover

ApiResponse AuthService::logout(const ApiRequest& request, PgConnection& db) {
  const QString scope = request.queryValue(QStringLiteral("scope"));
  // An absent scope is accepted and handled like "global" by the final branch.
  if (!scope.isEmpty() && scope != QStringLiteral("global") && scope != QStringLiteral("local") &&
      scope != QStringLiteral("others"))
    throw AuthError(400, QStringLiteral("validation_failed"), QStringLiteral("Unsupported logout scope \"%1\"").arg(scope));
  QString sessionId;
  const UserRow user = requireUser(request, db, &sessionId);
  // With "local", a token that names no session deletes nothing.
  if (scope == QStringLiteral("local")) {
    if (!sessionId.isEmpty()) db.exec(QStringLiteral("delete from auth.sessions where id = $1::uuid"), {sessionId});
  } else if (scope == QStringLiteral("others")) {
    // When the token named no session, $2 is '' and "others" deletes every session of the account.
    db.exec(QStringLiteral("delete from auth.sessions where user_id = $1::uuid and ($2::text = '' or id <> nullif($2::text, '')::uuid)"),
            {user.id, sessionId});
  } else {
    db.exec(QStringLiteral("delete from auth.sessions where user_id = $1::uuid"), {user.id});
  }
  // Answers 204 with no body.
  ApiResponse r;
  r.status = 204;
  return r;
}

ApiResponse AuthService::recover(const ApiRequest& request, PgConnection& db) {
  const QJsonObject body = bodyObject(request);
  const QString email = normalizeEmail(stringField(body, "email"));
  if (email.isEmpty())
    throw AuthError(400, QStringLiteral("validation_failed"), QStringLiteral("Password recovery requires an email"));
  requireValidEmail(email);
  QString challenge, method;
  checkPkceParams(body, &challenge, &method);
  // The rate limit and the empty 200 answer are the same whether or not an account exists.
  checkMailFrequency(QStringLiteral("recovery:") + email);
  const auto user = loadUser(db, QStringLiteral("lower(email) = $1 and is_sso_user = false"), {email});
  if (user) {
    const QString redirectTo = m_redirects.choose(request.queryValue(QStringLiteral("redirect_to")));
    const QString token = (challenge.isEmpty() ? QString() : QStringLiteral("pkce_")) + randomToken();
    db.exec(QStringLiteral("update auth.users set recovery_token = $2, recovery_sent_at = to_timestamp($3::float8 / 1000) "
                           "where id = $1"),
            {user->id, digest(token), now()});
    // /verify finds this flow by its authentication_method, "recovery".
    if (!challenge.isEmpty())
      createFlowState(db, user->id, challenge, method, QStringLiteral("recovery"), QStringLiteral("recovery"));
    m_mailer.send(QStringLiteral("recovery"), email, QStringLiteral("Reset Your Password"),
                  verifyLink(token, QStringLiteral("recovery"), redirectTo), m_clock.nowMs());
  }
  return ApiResponse::json(200, QJsonObject{});
}

// ---------------------------------------------------------------------------------------------
// /verify (the links in mails)

ApiResponse AuthService::verify(const ApiRequest& request, PgConnection& db) {
  const QString token = request.queryValue(QStringLiteral("token"));
  const QString type = request.queryValue(QStringLiteral("type"));
  const QString target = m_redirects.choose(request.queryValue(QStringLiteral("redirect_to")));
  // Whether the request is PKCE is decided by the token's prefix alone.
  const bool pkce = token.startsWith(QStringLiteral("pkce_"));
  // Answers with a 303 redirect carrying the error parameters. It returns instead of throwing, so
  // writes made before a fail are committed. PKCE tokens pass the parameters in both slots of
  // withParams, other tokens only in the second.
  const auto fail = [&](const QString& code, const QString& description) {
    const Params params{{QStringLiteral("error"), QStringLiteral("access_denied")},
                        {QStringLiteral("error_code"), code},
                        {QStringLiteral("error_description"), description}};
    return redirect(303, withParams(target, pkce ? params : Params{}, params, true));
  };
  // An unknown type gets a JSON 400, not a redirect.
  if (type != QStringLiteral("signup") && type != QStringLiteral("recovery") && type != QStringLiteral("email_change"))
    throw AuthError(400, QStringLiteral("validation_failed"), QStringLiteral("Verify requires a verification type"));
  // An empty token gets the same redirect as an unknown or expired one.
  if (token.isEmpty()) return fail(QStringLiteral("otp_expired"), QStringLiteral("Email link is invalid or has expired"));

  const QString hash = digest(token);
  const QString column = type == QStringLiteral("signup")     ? QStringLiteral("confirmation_token")
                         : type == QStringLiteral("recovery") ? QStringLiteral("recovery_token")
                                                              : QStringLiteral("email_change_token_new");
  const QString sentColumn = type == QStringLiteral("signup")     ? QStringLiteral("confirmation_sent_at")
                             : type == QStringLiteral("recovery") ? QStringLiteral("recovery_sent_at")
                                                                  : QStringLiteral("email_change_sent_at");
  // Column names come from the fixed table above, never from the request.
  QString where = column + QStringLiteral(" = $1");
  if (type == QStringLiteral("email_change")) where = QStringLiteral("(email_change_token_new = $1 or email_change_token_current = $1)");
  where += QStringLiteral(" and ") + sentColumn + QStringLiteral(" + interval '") + QString::number(kLinkLifetimeSeconds) +
           QStringLiteral(" seconds' > to_timestamp($2::float8 / 1000)");
  auto user = loadUser(db, where, {hash, now()});
  if (!user) return fail(QStringLiteral("otp_expired"), QStringLiteral("Email link is invalid or has expired"));
  if (user->banned) return fail(QStringLiteral("user_banned"), QStringLiteral("User is banned"));

  // authMethod must equal the authentication_method that createFlowState received in signup
  // ("email/signup"), recover ("recovery") and updateUser ("email_change").
  QString authMethod = type == QStringLiteral("signup") ? QStringLiteral("email/signup") : type;
  if (type == QStringLiteral("signup") || type == QStringLiteral("recovery")) {
    // $3 picks which token column is cleared, so a second click on the same link matches nothing.
    // A recovery link also marks the address confirmed.
    db.exec(QStringLiteral("update auth.users set confirmation_token = case when $3 = 'signup' then '' else confirmation_token end, "
                           "recovery_token = case when $3 = 'recovery' then '' else recovery_token end, "
                           "email_confirmed_at = coalesce(email_confirmed_at, to_timestamp($2::float8 / 1000)), "
                           "raw_user_meta_data = coalesce(raw_user_meta_data, '{}'::jsonb) || '{\"email_verified\":true}'::jsonb, "
                           "updated_at = to_timestamp($2::float8 / 1000) where id = $1"),
            {user->id, now(), type});
    db.exec(QStringLiteral("update auth.identities set identity_data = identity_data || '{\"email_verified\":true}'::jsonb "
                           "where user_id = $1 and provider = 'email'"),
            {user->id});
  } else {
    // Secure change: both links must be followed; the first one only records its half.
    const PgResult st = db.exec(QStringLiteral("select email_change_confirm_status, email_change_token_new = $2, "
                                               "coalesce(email_change_token_current, '') = '' from auth.users where id = $1"),
                                {user->id, hash});
    // st returns the confirm status, whether the new-address token matched, and whether no
    // current-address token exists.
    const bool matchedNew = st.text(0, 1) == QStringLiteral("t");
    // Following a link is the first of two steps when the status is still 0, unless no current
    // token exists and the new link was used. Only that case finishes in one step.
    const bool otherPending = st.text(0, 0) == QStringLiteral("0") && !(st.text(0, 2) == QStringLiteral("t") && matchedNew);
    if (otherPending) {
      // Clears only the token that was just used and sets the status to 1, so the other link
      // completes the change.
      db.exec(QStringLiteral("update auth.users set email_change_confirm_status = 1, "
                             "email_change_token_new = case when $2 then '' else email_change_token_new end, "
                             "email_change_token_current = case when $2 then email_change_token_current else '' end "
                             "where id = $1"),
              {user->id, matchedNew ? "true" : "false"});
      return redirect(303, withParams(target, {}, {{QStringLiteral("message"),
                                                    QStringLiteral("Confirmation link accepted. Please proceed to confirm "
                                                                   "link sent to the other email")}}));
    }
    // Moves email_change into email and resets every change field.
    db.exec(QStringLiteral("update auth.users set email = email_change, email_change = '', email_change_token_new = '', "
                           "email_change_token_current = '', email_change_confirm_status = 0, "
                           "email_confirmed_at = coalesce(email_confirmed_at, to_timestamp($2::float8 / 1000)), "
                           "updated_at = to_timestamp($2::float8 / 1000) where id = $1"),
            {user->id, now()});
    // Copies the new address into the email identity's data.
    db.exec(QStringLiteral("update auth.identities set identity_data = identity_data || jsonb_build_object('email', "
                           "(select email from auth.users where id = $1)) where user_id = $1 and provider = 'email'"),
            {user->id});
  }

  if (pkce) {
    // Picks the newest flow of this kind that is still waiting for a code.
    const PgResult flow = db.exec(QStringLiteral("select id from auth.flow_state where user_id = $1 and "
                                                 "authentication_method = $2 and auth_code is null "
                                                 "order by created_at desc limit 1"),
                                  {user->id, authMethod});
    // The confirmation written above is committed even though this returns an error redirect.
    if (flow.rows() == 0) return fail(QStringLiteral("flow_state_not_found"), QStringLiteral("No valid flow state found"));
    // pkceGrant looks this random UUID up as auth_code.
    const QString code = uuid();
    db.exec(QStringLiteral("update auth.flow_state set auth_code = $2, auth_code_issued_at = to_timestamp($3::float8 / 1000), "
                           "updated_at = to_timestamp($3::float8 / 1000) where id = $1"),
            {flow.text(0, 0), code, now()});
    return redirect(303, withParams(target, {{QStringLiteral("code"), code}}));
  }
  // The amr method is "otp" for signup links and the type itself otherwise.
  const Issued issued = startSession(db, user->id, type == QStringLiteral("signup") ? QStringLiteral("otp") : type);
  const QJsonObject session = sessionJson(issued, db);
  // The session tokens travel as redirect parameters, together with the link type.
  return redirect(303, withParams(target, {},
                                  {{QStringLiteral("access_token"), session.value(QStringLiteral("access_token")).toString()},
                                   {QStringLiteral("expires_at"), QString::number(session.value(QStringLiteral("expires_at")).toInteger())},
                                   {QStringLiteral("expires_in"), QString::number(m_config.jwtExpirySeconds)},
                                   {QStringLiteral("refresh_token"), issued.refreshToken},
                                   {QStringLiteral("token_type"), QStringLiteral("bearer")},
                                   {QStringLiteral("type"), type}}));
}

// ---------------------------------------------------------------------------------------------
// /authorize: a stand-in provider that signs the browser in at once (or refuses, when a test
// queued a refusal) and sends it straight back to redirect_to.

ApiResponse AuthService::authorize(const ApiRequest& request, PgConnection& db) {
  const QString provider = request.queryValue(QStringLiteral("provider")).toLower();
  if (!kProviders.contains(provider))
    throw AuthError(400, QStringLiteral("validation_failed"),
                    QStringLiteral("Unsupported provider: provider is not enabled"));
  // Here the PKCE fields come from the query string; they are checked by the same rules as body
  // fields.
  QJsonObject pkceParams{{QStringLiteral("code_challenge"), request.queryValue(QStringLiteral("code_challenge"))},
                         {QStringLiteral("code_challenge_method"),
                          request.queryValue(QStringLiteral("code_challenge_method"))}};
  QString challenge, method;
  checkPkceParams(pkceParams, &challenge, &method);
  const QString target = m_redirects.choose(request.queryValue(QStringLiteral("redirect_to")));

  // Each call that passes the provider and PKCE checks consumes one queued outcome. When nothing
  // is queued, the defaults below apply.
  QJsonObject outcome = m_authorizeOutcomes.isEmpty() ? QJsonObject{} : m_authorizeOutcomes.takeFirst();
  // Refusals use a 302 redirect and carry error_code only when one is given.
  const auto refuse = [&](const QString& error, const QString& code, const QString& description) {
    Params params{{QStringLiteral("error"), error}};
    if (!code.isEmpty()) params.append({QStringLiteral("error_code"), code});
    params.append({QStringLiteral("error_description"), description});
    return redirect(302, withParams(target, params, params, true));
  };
  if (outcome.contains(QStringLiteral("error")))
    return refuse(outcome.value(QStringLiteral("error")).toString(), outcome.value(QStringLiteral("error_code")).toString(),
                  outcome.value(QStringLiteral("error_description")).toString());

  const QString email =
      normalizeEmail(outcome.value(QStringLiteral("email")).toString(provider + QStringLiteral(".user@example.com")));
  const QString fullName =
      outcome.value(QStringLiteral("full_name"))
          .toString(provider.left(1).toUpper() + provider.mid(1) + QStringLiteral(" User"));
  // The default provider id is the first 21 hex characters of SHA-256 of "provider:email", so the
  // same provider and address always reach the same identity.
  const QString providerId = outcome.value(QStringLiteral("provider_id"))
                                 .toString(digest(provider + QLatin1Char(':') + email).left(21));
  const QJsonObject identityData{{QStringLiteral("iss"), QString(QStringLiteral("https://") + provider + QStringLiteral(".example.com"))},
                                 {QStringLiteral("sub"), providerId},
                                 {QStringLiteral("provider_id"), providerId},
                                 {QStringLiteral("email"), email},
                                 {QStringLiteral("email_verified"), true},
                                 {QStringLiteral("phone_verified"), false},
                                 {QStringLiteral("full_name"), fullName},
                                 {QStringLiteral("name"), fullName}};

  // Known identity → its user; else an account with the same (verified) address gets linked;
  // else a new account.
  QString userId;
  const PgResult identity = db.exec(
      QStringLiteral("select user_id::text from auth.identities where provider = $1 and provider_id = $2"),
      {provider, providerId});
  if (identity.rows() == 1) {
    userId = identity.text(0, 0);
  } else if (const auto byEmail = loadUser(db, QStringLiteral("lower(email) = $1 and is_sso_user = false"), {email})) {
    userId = byEmail->id;
  } else {
    // A new account gets no password and is confirmed at once, with the identity data as its
    // user_metadata.
    userId = uuid();
    QJsonObject metadata = identityData;
    db.exec(QStringLiteral(
                "insert into auth.users (instance_id, id, aud, role, email, email_confirmed_at, raw_app_meta_data, "
                "raw_user_meta_data, created_at, updated_at, is_sso_user, is_anonymous) values "
                "('00000000-0000-0000-0000-000000000000', $1, 'authenticated', 'authenticated', $2, "
                "to_timestamp($5::float8 / 1000), $3::jsonb, $4::jsonb, to_timestamp($5::float8 / 1000), "
                "to_timestamp($5::float8 / 1000), false, false)"),
            {userId, email,
             compact(QJsonObject{{QStringLiteral("provider"), provider},
                                 {QStringLiteral("providers"), QJsonArray{provider}}}),
             compact(metadata), now()});
  }
  // Only a first sign-in through this identity inserts it. The providers list is then rebuilt from
  // all of the account's identity rows, so linking "google" to an email account lists both
  // providers.
  if (identity.rows() == 0) {
    db.exec(QStringLiteral("insert into auth.identities (provider_id, user_id, identity_data, provider, created_at, "
                           "updated_at) values ($1, $2, $3::jsonb, $4, to_timestamp($5::float8 / 1000), "
                           "to_timestamp($5::float8 / 1000))"),
            {providerId, userId, compact(identityData), provider, now()});
    db.exec(QStringLiteral("update auth.users set raw_app_meta_data = jsonb_set(coalesce(raw_app_meta_data, '{}'::jsonb), "
                           "'{providers}', (select coalesce(jsonb_agg(distinct provider), '[]'::jsonb) "
                           "from auth.identities where user_id = $1)) where id = $1"),
            {userId});
  }
  db.exec(QStringLiteral("update auth.identities set last_sign_in_at = to_timestamp($3::float8 / 1000) "
                         "where provider = $1 and provider_id = $2"),
          {provider, providerId, now()});
  const auto user = loadUser(db, QStringLiteral("id = $1::uuid"), {userId});
  // The ban is checked after the account and identity writes. refuse returns a redirect, so those
  // writes are committed.
  if (user->banned) return refuse(QStringLiteral("access_denied"), QStringLiteral("user_banned"), QStringLiteral("User is banned"));

  const QString providerToken = randomToken(24);
  // In PKCE mode the flow is created and its code issued at once, stored with the provider token
  // that pkceGrant later returns.
  if (!challenge.isEmpty()) {
    const QString code = uuid();
    const QString flowId = createFlowState(db, userId, challenge, method, provider, QStringLiteral("oauth"));
    db.exec(QStringLiteral("update auth.flow_state set auth_code = $2, provider_access_token = $3, "
                           "auth_code_issued_at = to_timestamp($4::float8 / 1000) where id = $1::uuid"),
            {flowId, code, providerToken, now()});
    return redirect(302, withParams(target, {{QStringLiteral("code"), code}}));
  }
  // Without PKCE the session starts here with amr "oauth", and its tokens go back in the redirect.
  Issued issued = startSession(db, userId, QStringLiteral("oauth"));
  issued.providerToken = providerToken;
  const QJsonObject session = sessionJson(issued, db);
  return redirect(302, withParams(target, {},
                                  {{QStringLiteral("access_token"), session.value(QStringLiteral("access_token")).toString()},
                                   {QStringLiteral("expires_at"), QString::number(session.value(QStringLiteral("expires_at")).toInteger())},
                                   {QStringLiteral("expires_in"), QString::number(m_config.jwtExpirySeconds)},
                                   {QStringLiteral("provider_token"), providerToken},
                                   {QStringLiteral("refresh_token"), issued.refreshToken},
                                   {QStringLiteral("token_type"), QStringLiteral("bearer")}}));
}

// mailer_autoconfirm is true when signup confirms accounts immediately.
ApiResponse AuthService::settings() const {
  QJsonObject external{{QStringLiteral("email"), true}, {QStringLiteral("phone"), false}};
  for (const QString& p : kProviders) external.insert(p, true);
  return ApiResponse::json(200, QJsonObject{{QStringLiteral("external"), external},
                                            {QStringLiteral("disable_signup"), false},
                                            {QStringLiteral("mailer_autoconfirm"), !m_config.confirmEmail},
                                            {QStringLiteral("phone_autoconfirm"), false},
                                            {QStringLiteral("sms_provider"), QString()},
                                            {QStringLiteral("saml_enabled"), false}});
}

// ---------------------------------------------------------------------------------------------
// /_local/v1/auth: test hooks (service key only)
//   POST authorize-outcomes  {"error","error_code","error_description"} or {"email","full_name"}:
//                            what the stand-in provider does on the next authorize (queued)
//   GET  mails               the mails sent so far (newest last)
//   POST ban                 {"email","seconds"}: ban (0 lifts it)
//   POST expire-sessions     {"email"}: the account's sessions expire now (refresh is refused)

ApiResponse AuthService::control(const ApiRequest& request, PgConnection& db) {
  // This path does not go through handle, so no begin or commit is issued here and errors use a
  // plain {"message"} body.
  const QString what = request.path.mid(QStringLiteral("/_local/v1/auth/").size());
  QJsonObject body;
  try {
    body = bodyObject(request);
  } catch (const AuthError& e) {
    return ApiResponse::json(400, QJsonObject{{QStringLiteral("message"), e.message}});
  }
  const auto bad = [](const QString& message) {
    return ApiResponse::json(400, QJsonObject{{QStringLiteral("message"), message}});
  };
  if (what == QStringLiteral("mails") && request.method == "GET") {
    QJsonArray mails;
    // The mails come from the mailer's recent list in that list's order.
    for (const QJsonObject& m : m_mailer.recent()) mails.append(m);
    return ApiResponse::json(200, QJsonDocument(mails).toJson(QJsonDocument::Compact));
  }
  if (what == QStringLiteral("authorize-outcomes") && request.method == "POST") {
    m_authorizeOutcomes.append(body);
    return ApiResponse::json(200, QJsonObject{{QStringLiteral("queued"), static_cast<int>(m_authorizeOutcomes.size())}});
  }
  if (what == QStringLiteral("authorize-outcomes") && request.method == "DELETE") {
    m_authorizeOutcomes.clear();
    return ApiResponse::json(200, QJsonObject{{QStringLiteral("queued"), 0}});
  }
  const QString email = normalizeEmail(stringField(body, "email"));
  if (what == QStringLiteral("ban") && request.method == "POST") {
    const QJsonValue seconds = body.value(QStringLiteral("seconds"));
    // seconds must be a JSON number of 0 or more.
    if (email.isEmpty() || !seconds.isDouble() || seconds.toDouble() < 0) return bad(QStringLiteral("email and seconds >= 0"));
    // With seconds 30, banned_until becomes now + 30 s. With 0, the case has no matching branch
    // and yields null, which lifts the ban. Every account with the address is updated, and the
    // route answers 404 when none matched.
    const PgResult r = db.exec(QStringLiteral("update auth.users set banned_until = case when $2::float8 > 0 then "
                                              "to_timestamp($3::float8 / 1000) + make_interval(secs => $2::float8) end "
                                              "where lower(email) = $1"),
                               {email, QString::number(seconds.toDouble()), now()});
    return ApiResponse::json(r.affected() ? 200 : 404, QJsonObject{{QStringLiteral("updated"), r.affected()}});
  }
  if (what == QStringLiteral("expire-sessions") && request.method == "POST") {
    if (email.isEmpty()) return bad(QStringLiteral("email is required"));
    // Setting not_after to now makes refreshGrant refuse with session_expired. Access tokens
    // already issued are not touched.
    const PgResult r = db.exec(QStringLiteral("update auth.sessions set not_after = to_timestamp($2::float8 / 1000) "
                                              "where user_id in (select id from auth.users where lower(email) = $1)"),
                               {email, now()});
    return ApiResponse::json(200, QJsonObject{{QStringLiteral("expired"), r.affected()}});
  }
  return ApiResponse::json(404, QJsonObject{{QStringLiteral("message"), QStringLiteral("unknown control route")}});
}

// ---------------------------------------------------------------------------------------------

void install(Backend& backend) {
  // One service object serves every route, so the mail rate limits and the queued authorize
  // outcomes are shared by all of them.
  auto service = std::make_shared<AuthService>(backend.config(), backend.keys(), backend.clock(), backend.url());
  const auto handler = [service](const ApiRequest& request, PgConnection& db) { return service->handle(request, db); };
  Gateway& gateway = backend.gateway();
  gateway.addRoute("/auth/v1", handler);
  // The browser-facing routes carry no project key.
  for (const char* open : {"/auth/v1/authorize", "/auth/v1/verify", "/auth/v1/callback"})
    gateway.addRoute(open, handler, RouteOptions{false, false});
  // The control route goes to control rather than handle.
  gateway.addRoute(
      "/_local/v1/auth",
      [service](const ApiRequest& request, PgConnection& db) { return service->control(request, db); },
      RouteOptions{true, true});
}

}  // namespace novaro::local::auth
