/*
 * Serves one function under /functions/v1/, which e-mails a professional invite. handle checks the
 * function name, method and caller the way the hosted platform would, and validates the body.
 * Then, in one transaction acting as the caller, it asks the database to prepare the invite and
 * either returns the link as a dry run, when no outbox folder is set, or records the send and
 * writes a plain-text mail file into the outbox. Database refusals with PT codes become matching
 * HTTP answers through refusal, and other failures become 500.
 */
#include "functions/InviteFunction.h"

#include "core/Backend.h"
#include "core/Gateway.h"
#include "core/PgConnection.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QLoggingCategory>
#include <QRegularExpression>
#include <QUuid>

namespace novaro::local::functions {

namespace {
Q_LOGGING_CATEGORY(lcFunctions, "functions")

const QString kPrefix = QStringLiteral("/functions/v1/");
const QString kInviteName = QStringLiteral("send-professional-invite");

ApiResponse error(int status, const QString& message, const QJsonObject& extra = {}) {
  QJsonObject body = extra;
  body.insert(QStringLiteral("error"), message);
  return ApiResponse::json(status, body);
}

// The sb-error-code header depends on the message: text starting with "Missing" gives
// UNAUTHORIZED_NO_AUTH_HEADER, anything else UNAUTHORIZED_INVALID_JWT.
ApiResponse platform401(const QString& message) {
  return ApiResponse::json(401, QJsonObject{{QStringLiteral("code"), 401}, {QStringLiteral("message"), message}})
      .withHeader("sb-error-code", message.startsWith(QLatin1String("Missing")) ? "UNAUTHORIZED_NO_AUTH_HEADER"
                                                                                 : "UNAUTHORIZED_INVALID_JWT");
}

// The procedures refuse with PTnnn codes; the function answers with that status.
ApiResponse refusal(const PgError& e) {
  if (e.sqlState == QLatin1String("PT401")) return error(401, QStringLiteral("Not authenticated"));
  if (e.sqlState == QLatin1String("PT404")) return error(404, QStringLiteral("Invite not found"));
  if (e.sqlState == QLatin1String("PT409")) return error(409, QStringLiteral("Invite already used"));
  if (e.sqlState == QLatin1String("PT410")) return error(410, QStringLiteral("Invite expired"));
  // PT429 has two meanings: a message starting INVITE_SEND_LIMIT is the per-invite cap, and
  // anything else is a cooldown whose length is read from the hint. "retry after 42 seconds" gives
  // 42, "retry after 0 seconds" is raised to 1, and no match gives 300; the same number goes into
  // Retry-After.
  if (e.sqlState == QLatin1String("PT429")) {
    if (e.message.startsWith(QLatin1String("INVITE_SEND_LIMIT")))
      return error(429, QStringLiteral("This invite was e-mailed too many times"),
                   {{QStringLiteral("reason"), QStringLiteral("INVITE_SEND_LIMIT")}});
    static const QRegularExpression wait(QStringLiteral("retry after (\\d+) seconds"),
                                         QRegularExpression::CaseInsensitiveOption);
    const auto match = wait.match(e.hint);
    const qint64 seconds = match.hasMatch() ? std::max<qint64>(1, match.captured(1).toLongLong()) : 300;
    return error(429, QStringLiteral("This invite was e-mailed very recently"),
                 {{QStringLiteral("retryAfterSeconds"), seconds}})
        .withHeader("Retry-After", QByteArray::number(seconds));
  }
  // Any other code is logged and hidden behind a generic 500.
  qCWarning(lcFunctions).noquote() << "invite send failed" << e.sqlState << e.message;
  return error(500, QStringLiteral("Could not send the invite"));
}

// "a" and "ab" both give "a***", "user" gives "u***r", and an empty part gives "***".
QString maskPart(const QString& part) {
  if (part.size() <= 1) return part + QStringLiteral("***");
  if (part.size() == 2) return part.left(1) + QStringLiteral("***");
  return part.left(1) + QStringLiteral("***") + part.right(1);
}
}  // namespace

QString InviteFunction::maskEmail(const QString& email) {
  const qsizetype at = email.lastIndexOf(QLatin1Char('@'));
  if (at <= 0) return QStringLiteral("***");
  const QString domain = email.mid(at + 1);
  const qsizetype dot = domain.lastIndexOf(QLatin1Char('.'));
  const QString host = dot > 0 ? domain.left(dot) : domain;
  const QString tld = dot > 0 ? domain.mid(dot) : QString();
  return maskPart(email.left(at)) + QLatin1Char('@') + host.left(1) + QStringLiteral("***") + tld;
}

ApiResponse InviteFunction::handle(const ApiRequest& request, PgConnection& db) const {
  // Everything after the prefix must equal the name exactly, so "send-professional-invite/x" also
  // answers 404.
  const QString name = request.path.mid(kPrefix.size());
  if (name != kInviteName)
    return ApiResponse::json(404, QJsonObject{{QStringLiteral("code"), QStringLiteral("NOT_FOUND")},
                                              {QStringLiteral("message"), QStringLiteral("Requested function was not found")}})
        .withHeader("sb-error-code", "NOT_FOUND");
  // Preflight is answered before the method and token checks, so it needs no authorization.
  if (request.method == "OPTIONS") return ApiResponse::json(200, QByteArrayLiteral("\"ok\""));
  if (request.method != "POST") return error(405, QStringLiteral("Method not allowed"));

  // The platform verifies the JWT before the function runs.
  if (request.tokenRefused()) return platform401(QStringLiteral("Invalid JWT"));
  if (request.header("authorization").isEmpty()) return platform401(QStringLiteral("Missing authorization header"));
  // Only a signed-in user passes: the authenticated role with a non-empty user id; anon and
  // service_role callers both get 401 here.
  if (request.caller.role != QLatin1String("authenticated") || request.caller.userId().isEmpty())
    return error(401, QStringLiteral("Not authenticated"));

  QJsonParseError parseError{};
  const QJsonDocument doc = QJsonDocument::fromJson(request.body, &parseError);
  if (parseError.error != QJsonParseError::NoError || !doc.isObject())
    return error(400, QStringLiteral("Body must be a JSON object"));
  const QJsonObject body = doc.object();
  const QString inviteId = body.value(QStringLiteral("inviteId")).toString().trimmed();
  // QUuid::fromString gives a null uuid for anything that is not a uuid, including an empty or
  // missing inviteId.
  if (QUuid::fromString(inviteId).isNull()) return error(400, QStringLiteral("inviteId is required"));
  QString locale = body.value(QStringLiteral("locale")).toString().toLower();
  // Any locale other than es or it, including a missing one, becomes en.
  if (locale != QLatin1String("es") && locale != QLatin1String("it")) locale = QStringLiteral("en");

  const bool delivering = !m_outboxDir.isEmpty();
  try {
    const QJsonObject answer = db.transaction([&] {
      // actAs applies only inside this transaction, so prepare_invite_send runs with the caller's
      // role and claims, and its PT refusals reach the catch below.
      db.actAs(request.caller.role, request.caller.claims);
      const PgResult invite = db.exec(
          QStringLiteral("select email, url, coalesce(professional_language, 'en') from public.prepare_invite_send($1::uuid)"),
          {inviteId});
      // An empty result is turned into the same refusal the procedure would raise, so the answer
      // is 404 and the transaction rolls back.
      if (invite.rows() == 0) throw PgError(QStringLiteral("PT404"), QStringLiteral("INVITE_NOT_FOUND"));
      const QString email = invite.text(0, 0);
      const QString url = invite.text(0, 1);
      // The dry run returns the link without recording a send, so it never counts toward the send
      // limits.
      if (!delivering)
        return QJsonObject{{QStringLiteral("delivery"), QStringLiteral("dry-run")}, {QStringLiteral("url"), url}};
      // Counted only when a mail really goes out; a failed write rolls the count back.
      db.exec(QStringLiteral("select 1 from public.record_invite_sent($1::uuid)"), {inviteId});
      // A locale in the body wins, even one that was normalised to en; otherwise the
      // professional's stored language is used, and writeMail falls back to English for anything
      // but es or it.
      const QString mailLocale = body.contains(QStringLiteral("locale")) ? locale : invite.text(0, 2);
      // Throwing here rolls back the record_invite_sent call made above, so the send is not
      // counted.
      if (!writeMail(email, url, mailLocale, inviteId)) throw std::runtime_error("outbox not writable");
      return QJsonObject{{QStringLiteral("delivery"), QStringLiteral("resend")},
                         {QStringLiteral("recipientMasked"), maskEmail(email)},
                         {QStringLiteral("url"), url}};
    });
    return ApiResponse::json(200, answer);
  } catch (const PgError& e) {
    return refusal(e);
  } catch (const std::runtime_error& e) {
    qCWarning(lcFunctions).noquote() << "invite mail not written:" << e.what();
    return error(500, QStringLiteral("Could not send the invite"));
  }
}

bool InviteFunction::writeMail(const QString& to, const QString& url, const QString& locale,
                               const QString& inviteId) const {
  struct Text {
    const char* subject;
    const char* body;
  };
  // Only es and it have their own texts; every other locale gets the English subject and body.
  const Text text = locale == QLatin1String("es")   ? Text{"Tu invitación a Novaro", "Te han invitado a entrenar con Novaro. Abre este enlace para crear tu cuenta:"}
                    : locale == QLatin1String("it") ? Text{"Il tuo invito a Novaro", "Sei stato invitato ad allenarti con Novaro. Apri questo link per creare il tuo account:"}
                                                    : Text{"Your Novaro invitation", "You have been invited to train with Novaro. Open this link to create your account:"};
  // The mkpath result is not checked; a folder that cannot be created surfaces as the open failure
  // below.
  QDir().mkpath(m_outboxDir);
  // The file name comes from our own clock and the invite's uuid, never from the address.
  const QString file = QDir(m_outboxDir).filePath(QStringLiteral("invite-%1-%2.eml")
                                                       .arg(QDateTime::currentMSecsSinceEpoch())
                                                       .arg(QUuid::fromString(inviteId).toString(QUuid::WithoutBraces)));
  QFile out(file);
  // NewOnly makes open fail when the file already exists, so a second send for the same invite in
  // the same millisecond returns false and becomes a 500.
  if (!out.open(QIODevice::WriteOnly | QIODevice::NewOnly)) return false;
  // Headers end with bare LF, and the address goes into the To line as the database returned it.
  const QString mail = QStringLiteral("To: %1\nSubject: %2\nContent-Type: text/plain; charset=utf-8\n\n%3\n%4\n")
                           .arg(to, QString::fromUtf8(text.subject), QString::fromUtf8(text.body), url);
  const QByteArray bytes = mail.toUtf8();
  // Success requires every byte to be written and the flush to succeed.
  return out.write(bytes) == bytes.size() && out.flush();
}

void install(Backend& backend) {
  // The outbox folder is read once at install and copied into the route's lambda with the function
  // object.
  const InviteFunction function(backend.config().outboxDir);
  backend.gateway().addRoute("/functions/v1",
                             [function](const ApiRequest& request, PgConnection& db) { return function.handle(request, db); });
}

}  // namespace novaro::local::functions
