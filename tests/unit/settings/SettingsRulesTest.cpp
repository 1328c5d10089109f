// The settings screen's pure decisions: avatar files, the deletion word, legal links,
// shortcut key caps, password checks, notification switches and section order.
#include <gtest/gtest.h>

#include <QJsonObject>
#include <QUrl>

#include "accounts/settings_rules.h"

using namespace novaro::accounts;

namespace {

QByteArray pngHead() { return QByteArray("\x89PNG\r\n\x1a\n\0\0\0\x0dIHDR", 16); }
QByteArray jpegHead() { return QByteArray("\xFF\xD8\xFF\xE0\0\x10JFIF\0", 11); }
QByteArray webpHead() { return QByteArray("RIFF\x24\0\0\0WEBPVP8 ", 16); }

}  // namespace

TEST(AvatarFileTest, TypeComesFromTheBytes) {
  const struct {
    const char* name;
    QByteArray head;
    AvatarType type;
  } cases[] = {
      {"png", pngHead(), AvatarType::Png},
      {"jpeg", jpegHead(), AvatarType::Jpeg},
      {"webp", webpHead(), AvatarType::Webp},
      {"gif87", QByteArray("GIF87a\x01\0\x01\0"), AvatarType::Gif},
      {"gif89", QByteArray("GIF89a\x01\0\x01\0"), AvatarType::Gif},
      {"riff that is not webp", QByteArray("RIFF\x24\0\0\0WAVEfmt ", 16), AvatarType::Unknown},
      {"text named .png", QByteArray("hello, world"), AvatarType::Unknown},
      {"truncated png", QByteArray("\x89PNG"), AvatarType::Unknown},
      {"empty", QByteArray(), AvatarType::Unknown},
  };
  for (const auto& c : cases) EXPECT_EQ(sniffImageType(c.head), c.type) << c.name;
}

TEST(AvatarFileTest, SizeBoundaryAndFormatRefusals) {
  EXPECT_EQ(avatarRefusal(AvatarType::Png, 2097152), std::nullopt);
  EXPECT_EQ(avatarRefusal(AvatarType::Png, 2097153), QStringLiteral("settings.avatarTooLarge"));
  EXPECT_EQ(avatarRefusal(AvatarType::Webp, 0), std::nullopt);
  // The format is judged first: a huge GIF is refused for its format.
  EXPECT_EQ(avatarRefusal(AvatarType::Gif, 10), QStringLiteral("settings.avatarBadFormat"));
  EXPECT_EQ(avatarRefusal(AvatarType::Gif, 50'000'000), QStringLiteral("settings.avatarBadFormat"));
  EXPECT_EQ(avatarRefusal(AvatarType::Unknown, 10), QStringLiteral("settings.avatarBadFormat"));
}

TEST(AvatarFileTest, StoragePathsTypesAndCacheBustedUrl) {
  const QString user = QStringLiteral("6b1f0c8e-1d2a-4c3b-9e8f-0a1b2c3d4e5f");
  EXPECT_EQ(avatarStoragePath(user, AvatarType::Png), user + QStringLiteral("/avatar.png"));
  EXPECT_EQ(avatarStoragePath(user, AvatarType::Jpeg), user + QStringLiteral("/avatar.jpg"));
  EXPECT_EQ(avatarStoragePath(user, AvatarType::Webp), user + QStringLiteral("/avatar.webp"));
  EXPECT_EQ(allAvatarStoragePaths(user),
            QStringList({user + QStringLiteral("/avatar.png"), user + QStringLiteral("/avatar.jpg"),
                         user + QStringLiteral("/avatar.webp")}));
  EXPECT_EQ(avatarContentType(AvatarType::Jpeg), QStringLiteral("image/jpeg"));
  EXPECT_EQ(avatarContentType(AvatarType::Gif), QString());
  EXPECT_EQ(cacheBustedAvatarUrl(QUrl(QStringLiteral("http://127.0.0.1:5/storage/v1/object/public/avatars/u/avatar.png")),
                                 1765800000123),
            QStringLiteral("http://127.0.0.1:5/storage/v1/object/public/avatars/u/avatar.png?v=1765800000123"));
}

TEST(AvatarFileTest, InitialFallsBackFromNameToEmailToQuestionMark) {
  EXPECT_EQ(avatarInitial(QStringLiteral("ana Ruiz"), QStringLiteral("x@y.z")), QStringLiteral("A"));
  EXPECT_EQ(avatarInitial(QString(), QStringLiteral("zoe@y.z")), QStringLiteral("Z"));
  EXPECT_EQ(avatarInitial(std::nullopt, QStringLiteral("élan@y.z")), QStringLiteral("É"));
  EXPECT_EQ(avatarInitial(std::nullopt, QString()), QStringLiteral("?"));
  EXPECT_EQ(avatarInitial(QStringLiteral("😀 smile"), QString()), QStringLiteral("😀"));
}

TEST(DeletionWordTest, TrimmedAndUpperCasedTypingMustEqualTheWord) {
  const struct {
    const char* typed;
    const char* word;
    bool matches;
  } cases[] = {
      {"DELETE", "DELETE", true},
      {"delete ", "DELETE", true},
      {"  DeLeTe\t", "DELETE", true},
      {"DELET", "DELETE", false},
      {"DELETE!", "DELETE", false},
      {"DE LETE", "DELETE", false},
      {"", "DELETE", false},
      {"eliminar", "ELIMINAR", true},
      {"elimina", "ELIMINA", true},
      {"anything", "", false},  // a missing word never enables deletion
  };
  for (const auto& c : cases)
    EXPECT_EQ(deletionWordMatches(QString::fromUtf8(c.typed), QString::fromUtf8(c.word)), c.matches)
        << '"' << c.typed << "\" vs \"" << c.word << '"';
}

TEST(DeletionWordTest, OwnsGymRefusalIsTheCodeOrTheMessage) {
  EXPECT_TRUE(isOwnsGymRefusal(QStringLiteral("23503"), QStringLiteral("whatever")));
  EXPECT_TRUE(isOwnsGymRefusal(QString(), QStringLiteral("only owner: transfer or close them first")));
  EXPECT_FALSE(isOwnsGymRefusal(QStringLiteral("42501"), QStringLiteral("permission denied")));
  EXPECT_FALSE(isOwnsGymRefusal(QStringLiteral("P0001"), QStringLiteral("Transfer Or Close")));
}

TEST(PasswordFormTest, LengthThenConfirmation) {
  EXPECT_EQ(passwordChangeRefusal(QStringLiteral("1234567"), QStringLiteral("1234567")),
            QStringLiteral("settings.passwordTooShort"));
  EXPECT_EQ(passwordChangeRefusal(QStringLiteral("12345678"), QStringLiteral("12345679")),
            QStringLiteral("settings.passwordMismatch"));
  EXPECT_EQ(passwordChangeRefusal(QStringLiteral("12345678"), QStringLiteral("12345678")), std::nullopt);
}

TEST(LegalLinkTest, LanguageSegmentAndBaseAddress) {
  const struct {
    const char* base;
    const char* language;
    LegalPage page;
    const char* url;
  } cases[] = {
      {"https://novaro.example", "es", LegalPage::Privacy, "https://novaro.example/privacy"},
      {"https://novaro.example", "it", LegalPage::Privacy, "https://novaro.example/it/privacy"},
      {"https://novaro.example", "en", LegalPage::Terms, "https://novaro.example/en/terms"},
      {"https://novaro.example", "fr", LegalPage::Privacy, "https://novaro.example/en/privacy"},
      {"https://novaro.example///", "es-AR", LegalPage::Terms, "https://novaro.example/terms"},
      {"https://novaro.example/", "IT_it", LegalPage::Terms, "https://novaro.example/it/terms"},
      {"https://novaro.example/site/", "it.UTF-8", LegalPage::Privacy, "https://novaro.example/site/it/privacy"},
      {"https://novaro.example", "", LegalPage::Privacy, "https://novaro.example/en/privacy"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(legalPageUrl(QString::fromUtf8(c.base), QString::fromUtf8(c.language), c.page),
              QUrl(QString::fromUtf8(c.url)))
        << c.base << " " << c.language;
}

TEST(ShortcutTest, CommandKeyFollowsThePlatformName) {
  EXPECT_EQ(commandKeyLabel(QStringLiteral("MacIntel")), QStringLiteral("⌘"));
  EXPECT_EQ(commandKeyLabel(QStringLiteral("Win32")), QStringLiteral("Ctrl"));
  EXPECT_EQ(commandKeyLabel(QStringLiteral("Linux x86_64")), QStringLiteral("Ctrl"));
  const auto rows = shortcutRows(QStringLiteral("Win32"));
  ASSERT_EQ(rows.size(), 3);
  EXPECT_EQ(rows[0].actionKey, QStringLiteral("settings.shortcutNewRoutine"));
  EXPECT_EQ(rows[0].keys, QStringList({QStringLiteral("Ctrl"), QStringLiteral("N")}));
  EXPECT_EQ(rows[1].keys.last(), QStringLiteral("K"));
  EXPECT_EQ(rows[2].keys.last(), QStringLiteral("S"));
  EXPECT_EQ(shortcutRows(QStringLiteral("MacIntel"))[2].keys.first(), QStringLiteral("⌘"));
}

TEST(NotificationSwitchTest, StoredValuesThenDefaults) {
  const QJsonObject stored{{QStringLiteral("client_inactive"), false}, {QStringLiteral("email_marketing"), true},
                           {QStringLiteral("client_hard_rating"), QStringLiteral("yes")}};
  EXPECT_FALSE(notificationSwitchOn(stored, QStringLiteral("client_inactive")));
  EXPECT_TRUE(notificationSwitchOn(stored, QStringLiteral("email_marketing")));
  EXPECT_TRUE(notificationSwitchOn(stored, QStringLiteral("client_hard_rating"))) << "a non-boolean reads as its default";
  EXPECT_FALSE(notificationSwitchOn({}, QStringLiteral("email_marketing")));
  EXPECT_TRUE(notificationSwitchOn({}, QStringLiteral("email_weekly_summary")));
  EXPECT_TRUE(notificationSwitchOn({}, QStringLiteral("some_future_key")));
}

TEST(NotificationSwitchTest, ToggleCarriesOnlyStoredKeysSoThePatchIsOneKey) {
  const QJsonObject stored{{QStringLiteral("client_inactive"), false}};
  const QJsonObject next = toggledNotificationPrefs(stored, QStringLiteral("email_marketing"));
  EXPECT_EQ(next, QJsonObject({{QStringLiteral("client_inactive"), false}, {QStringLiteral("email_marketing"), true}}));
  EXPECT_EQ(notificationPrefsPatch(stored, next), QJsonObject({{QStringLiteral("email_marketing"), true}}));

  // Flipping a defaulted switch off stores the explicit false.
  const QJsonObject off = toggledNotificationPrefs({}, QStringLiteral("client_completed_workout"));
  EXPECT_EQ(off, QJsonObject({{QStringLiteral("client_completed_workout"), false}}));
  // Unchanged values are not sent.
  EXPECT_TRUE(notificationPrefsPatch(next, next).isEmpty());
}

TEST(SectionOrderTest, FixedOrderWhateverTheDeclarationOrderAndOtherPlatformsSkipped) {
  const QList<SectionDeclaration> declared{
      {SettingsSection::DangerZone, {}},
      {SettingsSection::About, {}},
      {SettingsSection::Sync, {kDesktopPlatform}},
      {SettingsSection::Profile, {}},
      {SettingsSection::Notifications, {QStringLiteral("mobile")}},
      {SettingsSection::Language, {QStringLiteral("mobile"), kDesktopPlatform}},
      {SettingsSection::Profile, {}},
  };
  EXPECT_EQ(arrangeSettingsSections(declared),
            QList<SettingsSection>({SettingsSection::Profile, SettingsSection::Language, SettingsSection::Sync,
                                    SettingsSection::About, SettingsSection::DangerZone}));
}
