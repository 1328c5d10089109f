#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <optional>

// Decisions of the settings screen that need no widget and no backend: what an avatar file
// is and where it goes, the deletion word, the legal links, the shortcut key caps, the
// password form's local checks, notification switch values and the order of the sections.
namespace novaro::accounts {

// ---- Avatar -------------------------------------------------------------------------------

inline constexpr qint64 kMaxAvatarBytes = 2 * 1024 * 1024;  // 2 MiB
inline const QString kAvatarBucket = QStringLiteral("avatars");

enum class AvatarType { Png, Jpeg, Webp, Gif, Unknown };

// What the leading bytes of a file say it is; names and extensions are not trusted.
AvatarType sniffImageType(const QByteArray& head);
// At least this many leading bytes are needed for sniffImageType.
inline constexpr int kImageSniffBytes = 12;

bool isAcceptedAvatarType(AvatarType type);
// "image/png", "image/jpeg", "image/webp"; empty for anything else.
QString avatarContentType(AvatarType type);
// "png", "jpg", "webp"; empty for anything else.
QString avatarExtension(AvatarType type);
// "<user id>/avatar.<extension>".
QString avatarStoragePath(const QString& userId, AvatarType type);
// The three names a user's picture may have, for removal.
QStringList allAvatarStoragePaths(const QString& userId);
// The public address with "?v=<ms>" so that a new picture is never served from a cache.
QString cacheBustedAvatarUrl(const QUrl& publicUrl, qint64 uploadedAtMs);

// The catalogue key of the refusal of a chosen file (type first, then size), or nothing.
std::optional<QString> avatarRefusal(AvatarType type, qint64 sizeBytes);

// What the round picture shows without an avatar: the first letter of the full name, else
// of the e-mail, else "?".
QString avatarInitial(const std::optional<QString>& fullName, const QString& email);

// ---- Account deletion ---------------------------------------------------------------------

// The confirmation typed, trimmed and upper-cased, equals the word upper-cased.
bool deletionWordMatches(const QString& typed, const QString& word);

// delete_account refused because the user is the only owner of a gym: code "23503" or a
// message containing "transfer or close".
bool isOwnsGymRefusal(const QString& code, const QString& message);

// ---- Password form --------------------------------------------------------------------------

// The catalogue key of the first local refusal of a new password, or nothing.
std::optional<QString> passwordChangeRefusal(const QString& newPassword, const QString& confirmation);

// ---- Legal links ----------------------------------------------------------------------------

enum class LegalPage { Privacy, Terms };

// The web site the legal pages live on: the build setting NOVARO_WEBSITE_URL, which the
// environment variable of the same name overrides.
QString websiteBaseUrl();
// "" for Spanish, "/en" or "/it", "/en" for any other language. The code is cut at the
// first "-", "_" or "." and lower-cased first.
QString legalLanguageSegment(const QString& language);
// Base address without trailing slashes, the language segment, "/" and "privacy" or "terms".
QUrl legalPageUrl(const QString& baseUrl, const QString& language, LegalPage page);

// ---- Keyboard shortcuts ---------------------------------------------------------------------

// "⌘" when the platform name contains "Mac", "Ctrl" otherwise.
QString commandKeyLabel(const QString& platformName);
// This machine's platform name in the form browsers report it ("MacIntel", "Win32", "Linux x86_64").
QString currentPlatformName();

struct ShortcutRow {
  QString actionKey;  // catalogue key of the action text
  QStringList keys;   // key caps, the command key already resolved
};
QList<ShortcutRow> shortcutRows(const QString& platformName);

// ---- Notification switches ------------------------------------------------------------------

QStringList emailNotificationKeys();
QStringList clientActivityNotificationKeys();
// A key absent from the stored preferences: "email_marketing" off, everything else on.
bool notificationDefault(const QString& key);
// The stored boolean, else the default.
bool notificationSwitchOn(const QJsonObject& prefs, const QString& key);
// The stored preferences with this key set to the opposite of what its switch shows. Only
// stored keys and the toggled one are carried, so the patch sent is that one key.
QJsonObject toggledNotificationPrefs(const QJsonObject& prefs, const QString& key);
// The keys of `given` whose value differs from (or is missing in) `current`.
QJsonObject notificationPrefsPatch(const QJsonObject& current, const QJsonObject& given);

// ---- Sections -------------------------------------------------------------------------------

enum class SettingsSection {
  Profile,
  Security,
  Notifications,
  Language,
  Appearance,
  KeyboardShortcuts,
  Sync,
  Legal,
  About,
  DangerZone,
};

QString settingsSectionName(SettingsSection section);

struct SectionDeclaration {
  SettingsSection section;
  QStringList platforms;  // empty: every platform
};

inline const QString kDesktopPlatform = QStringLiteral("desktop");

// The declared sections that belong to `platform`, in the screen's fixed order, each once.
// A section of another platform is left out with a console warning naming it and its
// platforms.
QList<SettingsSection> arrangeSettingsSections(const QList<SectionDeclaration>& declared,
                                               const QString& platform = kDesktopPlatform);

}  // namespace novaro::accounts
