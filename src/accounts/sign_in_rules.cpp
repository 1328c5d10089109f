/*
 * Local checks of the sign-in forms: the shape of an e-mail, reset e-mail normalisation, the
 * registration form's first refusal, and whether an account is new.
 */
#include "accounts/sign_in_rules.h"

#include <QRegularExpression>

namespace novaro::accounts {

bool isEmailShaped(const QString& text) {
  static const QRegularExpression shape(QStringLiteral(R"(^\S+@\S+\.\S+$)"),
                                        QRegularExpression::UseUnicodePropertiesOption);
  return shape.match(text).hasMatch();
}

QString normalizedResetEmail(const QString& typed) { return typed.trimmed().toLower(); }

std::optional<QString> registrationRefusal(const QString& fullName, const QString& password) {
  if (fullName.trimmed().isEmpty()) return QStringLiteral("errors.nameRequired");
  if (password.size() < kMinPasswordLength) return QStringLiteral("errors.passwordTooShort");
  return std::nullopt;
}

bool isNewAccount(const QDateTime& createdAt, const QDateTime& lastSignInAt) {
  if (!createdAt.isValid() || !lastSignInAt.isValid()) return false;
  // The difference is absolute, so the order of the two timestamps does not matter.
  return std::abs(lastSignInAt.toMSecsSinceEpoch() - createdAt.toMSecsSinceEpoch()) < kNewAccountWindowMs;
}

}  // namespace novaro::accounts
