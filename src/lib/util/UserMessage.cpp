#include "lib/util/UserMessage.h"

#include <QRegularExpression>

#include "lib/util/Errors.h"
#include "lib/util/Logging.h"

namespace novaro {

namespace {

constexpr qsizetype kMaxUserMessageLength = 160;

// Texts that betray an internal failure. The SQL verbs and the object layer's
// name (`db`) match as whole words only, so "selected" or "feedback" stay visible.
// Word boundaries are ASCII-only on purpose, as in the messages' source libraries.
const QRegularExpression& internalPattern() {
  static const QRegularExpression pattern(
      QStringLiteral("Failed query|\\bselect\\b|\\binsert\\b|\\bupdate\\b|\\bdelete\\b|"
                     "TypeError|undefined|null is not|fetch failed|NetworkError|sqlite|"
                     "\\bdb\\b|PGRST|row-level security|violates|Edge Function"),
      QRegularExpression::CaseInsensitiveOption);
  return pattern;
}

QString userText(const QString& message, const TranslateFn& translate) {
  if (!isInternalErrorMessage(message)) return message;
  if (translate) {
    const QString text = translate(QString::fromLatin1(kGenericErrorKey));
    if (!text.isEmpty()) return text;
  }
  return genericErrorText();
}

QString describe(const std::exception& error) {
  if (const auto* own = dynamic_cast<const Error*>(&error)) return own->logDescription();
  return errorMessage(error);
}

}  // namespace

QString genericErrorText() { return QStringLiteral("Something went wrong. Please try again."); }

bool isInternalErrorMessage(const QString& message) {
  // A blank message would show as an empty toast; treat it like an empty one.
  if (message.trimmed().isEmpty()) return true;
  if (message.size() > kMaxUserMessageLength) return true;
  return internalPattern().match(message).hasMatch();
}

QString toUserMessage(const QString& message, const TranslateFn& translate) {
  qCCritical(log::errors).noquote() << "original error:" << message;
  return userText(message, translate);
}

QString toUserMessage(const std::exception& error, const TranslateFn& translate) {
  qCCritical(log::errors).noquote() << "original error:" << describe(error);
  // Some failures (the local database's) carry texts that are never for users.
  if (const auto* own = dynamic_cast<const Error*>(&error); own && own->isInternal())
    return userText(QString(), translate);
  return userText(errorMessage(error), translate);
}

QString toUserMessage(const std::exception_ptr& error, const TranslateFn& translate) {
  if (error) {
    try {
      std::rethrow_exception(error);
    } catch (const std::exception& e) {
      return toUserMessage(e, translate);
    } catch (...) {
    }
  }
  qCCritical(log::errors).noquote() << "original error: unknown failure";
  return userText(QString(), translate);
}

}  // namespace novaro
