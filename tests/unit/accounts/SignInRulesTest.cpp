// Local checks of the sign-in and registration forms and the new-account window.
#include <gtest/gtest.h>

#include <QList>

#include "accounts/sign_in_rules.h"

using namespace novaro::accounts;

TEST(SignInRules, EmailShape) {
  const QList<std::pair<const char*, bool>> cases{
      {"ana@example.org", true}, {"a@b.c", true},  {"", false},         {"ana", false},
      {"ana@example", false},    {"@x.org", false}, {"an a@x.org", false}, {"ana@x.", false}};
  for (const auto& [text, ok] : cases) EXPECT_EQ(isEmailShaped(QString::fromUtf8(text)), ok) << text;
  EXPECT_EQ(normalizedResetEmail(QStringLiteral("  Ana@Example.ORG ")), QStringLiteral("ana@example.org"));
}

TEST(SignInRules, RegistrationRefusalsInOrder) {
  EXPECT_EQ(registrationRefusal(QStringLiteral("   "), QStringLiteral("short")), QStringLiteral("errors.nameRequired"));
  EXPECT_EQ(registrationRefusal(QStringLiteral("Ana"), QStringLiteral("1234567")),
            QStringLiteral("errors.passwordTooShort"));
  EXPECT_EQ(registrationRefusal(QStringLiteral("Ana"), QStringLiteral("12345678")), std::nullopt);
}

TEST(SignInRules, NewAccountWithinTenMinutes) {
  const QDateTime created = QDateTime::fromMSecsSinceEpoch(1'700'000'000'000);
  EXPECT_TRUE(isNewAccount(created, created.addSecs(9 * 60)));
  EXPECT_FALSE(isNewAccount(created, created.addSecs(11 * 60)));
  EXPECT_FALSE(isNewAccount(created, created.addSecs(10 * 60)));
  EXPECT_FALSE(isNewAccount(QDateTime(), created));
  EXPECT_FALSE(isNewAccount(created, QDateTime()));
}
