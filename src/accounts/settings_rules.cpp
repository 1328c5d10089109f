/*
 * Rules of the settings screen that need no widgets. They recognise avatar files by their leading
 * bytes and name where those files are stored, run the local checks for passwords and the deletion
 * word, and build legal page addresses from a base address and a language code. They also give the
 * shortcut key caps per platform, the notification switch values with their defaults and patches,
 * and the fixed order of the settings sections. Each function works only on its arguments, except
 * for websiteBaseUrl's environment read, currentPlatformName's platform query and the warning
 * logged by arrangeSettingsSections.
 */
#include "accounts/settings_rules.h"

#include <QJsonValue>
#include <QSysInfo>
#include <array>

#include "accounts/sign_in_rules.h"
#include "lib/util/Logging.h"

#ifndef NOVARO_WEBSITE_URL
// Without a build setting the base address is empty, so only the environment variable can supply
// one.
#define NOVARO_WEBSITE_URL ""
#endif

namespace novaro::accounts {

namespace {

bool startsWith(const QByteArray& data, const char* prefix, qsizetype at = 0) {
  const QByteArray expected(prefix);
  // The bytes from `at` on must equal the prefix. A head too short for the prefix at that offset
  // fails rather than comparing a shorter slice.
  return data.size() >= at + expected.size() && data.mid(at, expected.size()) == expected;
}

}  // namespace

AvatarType sniffImageType(const QByteArray& head) {
  if (startsWith(head, "\x89PNG\r\n\x1a\n")) return AvatarType::Png;
  if (head.size() >= 3 && static_cast<unsigned char>(head[0]) == 0xFF &&
      static_cast<unsigned char>(head[1]) == 0xD8 && static_cast<unsigned char>(head[2]) == 0xFF)
    return AvatarType::Jpeg;
  // WebP needs "RIFF" at offset 0 and "WEBP" at offset 8, which together take the first twelve
  // bytes.
  if (startsWith(head, "RIFF") && startsWith(head, "WEBP", 8)) return AvatarType::Webp;
  // GIF is recognised but not accepted, so avatarRefusal gives it the same bad-format key as an
  // unknown file.
  if (startsWith(head, "GIF87a") || startsWith(head, "GIF89a")) return AvatarType::Gif;
  return AvatarType::Unknown;
}

bool isAcceptedAvatarType(AvatarType type) {
  return type == AvatarType::Png || type == AvatarType::Jpeg || type == AvatarType::Webp;
}

QString avatarContentType(AvatarType type) {
  switch (type) {
    case AvatarType::Png: return QStringLiteral("image/png");
    case AvatarType::Jpeg: return QStringLiteral("image/jpeg");
    case AvatarType::Webp: return QStringLiteral("image/webp");
    default: return {};
  }
}

QString avatarExtension(AvatarType type) {
  switch (type) {
    case AvatarType::Png: return QStringLiteral("png");
    case AvatarType::Jpeg: return QStringLiteral("jpg");
    case AvatarType::Webp: return QStringLiteral("webp");
    default: return {};
  }
}

QString avatarStoragePath(const QString& userId, AvatarType type) {
  return userId + QStringLiteral("/avatar.") + avatarExtension(type);
}

QStringList allAvatarStoragePaths(const QString& userId) {
  return {avatarStoragePath(userId, AvatarType::Png), avatarStoragePath(userId, AvatarType::Jpeg),
          avatarStoragePath(userId, AvatarType::Webp)};
}

QString cacheBustedAvatarUrl(const QUrl& publicUrl, qint64 uploadedAtMs) {
  return publicUrl.toString(QUrl::FullyEncoded) + QStringLiteral("?v=") + QString::number(uploadedAtMs);
}

std::optional<QString> avatarRefusal(AvatarType type, qint64 sizeBytes) {
  // The type is checked first, so a 3 MiB GIF gets "settings.avatarBadFormat" rather than the size
  // key. A file of exactly 2 MiB passes, because only larger files are refused.
  if (!isAcceptedAvatarType(type)) return QStringLiteral("settings.avatarBadFormat");
  if (sizeBytes > kMaxAvatarBytes) return QStringLiteral("settings.avatarTooLarge");
  return std::nullopt;
}

QString avatarInitial(const std::optional<QString>& fullName, const QString& email) {
  // The first character as the user sees it (a surrogate pair stays whole).
  auto first = [](const QString& text) -> QString {
    if (text.isEmpty()) return {};
    // A leading high surrogate takes the next unit with it, so an emoji stays whole instead of
    // being cut in half.
    const qsizetype length = text.size() > 1 && text.at(0).isHighSurrogate() ? 2 : 1;
    return text.left(length).toUpper();
  };
  // A name that is present but empty falls through to the e-mail.
  if (fullName && !fullName->isEmpty()) return first(*fullName);
  if (!email.isEmpty()) return first(email);
  return QStringLiteral("?");
}

bool deletionWordMatches(const QString& typed, const QString& word) {
  // An empty word never matches, even when the typed text is blank. For example, " delete "
  // matches "Delete".
  if (word.isEmpty()) return false;
  return typed.trimmed().toUpper() == word.toUpper();
}

bool isOwnsGymRefusal(const QString& code, const QString& message) {
  return code == QLatin1String("23503") || message.contains(QLatin1String("transfer or close"));
}

std::optional<QString> passwordChangeRefusal(const QString& newPassword, const QString& confirmation) {
  // The length is checked first, counted in UTF-16 units, then equality with the confirmation.
  if (newPassword.size() < kMinPasswordLength) return QStringLiteral("settings.passwordTooShort");
  if (newPassword != confirmation) return QStringLiteral("settings.passwordMismatch");
  return std::nullopt;
}

QString websiteBaseUrl() {
  const QString fromEnvironment = qEnvironmentVariable("NOVARO_WEBSITE_URL");
  // An environment variable that is set but empty does not override the build setting.
  if (!fromEnvironment.isEmpty()) return fromEnvironment;
  return QString::fromUtf8(NOVARO_WEBSITE_URL);
}

QString legalLanguageSegment(const QString& language) {
  qsizetype cut = language.size();
  for (const QChar separator : {u'-', u'_', u'.'}) {
    const qsizetype at = language.indexOf(separator);
    // The earliest of the three separators wins. "it_IT.UTF-8" is cut at "_" to "it" and gives
    // "/it"; "es-MX" gives ""; an empty language gives "/en".
    if (at >= 0 && at < cut) cut = at;
  }
  const QString code = language.left(cut).toLower();
  if (code == QLatin1String("es")) return {};
  if (code == QLatin1String("it")) return QStringLiteral("/it");
  return QStringLiteral("/en");
}

QUrl legalPageUrl(const QString& baseUrl, const QString& language, LegalPage page) {
  QString base = baseUrl;
  while (base.endsWith(u'/')) base.chop(1);
  const QString name = page == LegalPage::Privacy ? QStringLiteral("privacy") : QStringLiteral("terms");
  return QUrl(base + legalLanguageSegment(language) + u'/' + name, QUrl::StrictMode);
}

QString commandKeyLabel(const QString& platformName) {
  return platformName.contains(QLatin1String("Mac")) ? QStringLiteral("⌘") : QStringLiteral("Ctrl");
}

QString currentPlatformName() {
#if defined(Q_OS_MACOS)
  return QStringLiteral("MacIntel");
#elif defined(Q_OS_WIN)
  return QStringLiteral("Win32");
#else
  // The kernel type is capitalised and joined with the CPU architecture, so "linux" on x86_64
  // gives "Linux x86_64". An empty kernel type gives plain "Linux".
  return QSysInfo::kernelType().isEmpty()
             ? QStringLiteral("Linux")
             : QSysInfo::kernelType().left(1).toUpper() + QSysInfo::kernelType().mid(1) + u' ' +
                   QSysInfo::currentCpuArchitecture();
#endif
}

QList<ShortcutRow> shortcutRows(const QString& platformName) {
  const QString command = commandKeyLabel(platformName);
  return {{QStringLiteral("settings.shortcutNewRoutine"), {command, QStringLiteral("N")}},
          {QStringLiteral("settings.shortcutSearch"), {command, QStringLiteral("K")}},
          {QStringLiteral("settings.shortcutSave"), {command, QStringLiteral("S")}}};
}

QStringList emailNotificationKeys() {
  return {QStringLiteral("email_marketing"), QStringLiteral("email_workout_reminders"),
          QStringLiteral("email_weekly_summary")};
}

QStringList clientActivityNotificationKeys() {
  return {QStringLiteral("client_accepted_invite"), QStringLiteral("client_completed_workout"),
          QStringLiteral("client_hard_rating"), QStringLiteral("client_inactive"),
          QStringLiteral("weekly_training_report")};
}

bool notificationDefault(const QString& key) { return key != QLatin1String("email_marketing"); }

bool notificationSwitchOn(const QJsonObject& prefs, const QString& key) {
  const QJsonValue stored = prefs.value(key);
  // Only a JSON boolean counts. Null, numbers and strings fall back to the key's default.
  if (stored.isBool()) return stored.toBool();
  return notificationDefault(key);
}

QJsonObject toggledNotificationPrefs(const QJsonObject& prefs, const QString& key) {
  QJsonObject next = prefs;
  // The stored value is the opposite of what the switch shows, so an absent "email_marketing"
  // (shown off) is stored as true.
  next.insert(key, !notificationSwitchOn(prefs, key));
  return next;
}

QJsonObject notificationPrefsPatch(const QJsonObject& current, const QJsonObject& given) {
  QJsonObject patch;
  for (auto it = given.constBegin(); it != given.constEnd(); ++it) {
    // Keys found only in `current` produce nothing, so the patch never removes a stored key.
    if (!current.contains(it.key()) || current.value(it.key()) != it.value()) patch.insert(it.key(), it.value());
  }
  return patch;
}

QString settingsSectionName(SettingsSection section) {
  switch (section) {
    case SettingsSection::Profile: return QStringLiteral("profile");
    case SettingsSection::Security: return QStringLiteral("security");
    case SettingsSection::Notifications: return QStringLiteral("notifications");
    case SettingsSection::Language: return QStringLiteral("language");
    case SettingsSection::Appearance: return QStringLiteral("appearance");
    case SettingsSection::KeyboardShortcuts: return QStringLiteral("keyboardShortcuts");
    case SettingsSection::Sync: return QStringLiteral("sync");
    case SettingsSection::Legal: return QStringLiteral("legal");
    case SettingsSection::About: return QStringLiteral("about");
    case SettingsSection::DangerZone: return QStringLiteral("dangerZone");
  }
  // Reached only for a value outside the enumeration's listed members.
  return {};
}

QList<SettingsSection> arrangeSettingsSections(const QList<SectionDeclaration>& declared, const QString& platform) {
  constexpr std::array kOrder{SettingsSection::Profile,       SettingsSection::Security,
                              SettingsSection::Notifications, SettingsSection::Language,
                              SettingsSection::Appearance,    SettingsSection::KeyboardShortcuts,
                              SettingsSection::Sync,          SettingsSection::Legal,
                              SettingsSection::About,         SettingsSection::DangerZone};
  QList<SettingsSection> admitted;
  for (const SectionDeclaration& declaration : declared) {
    // An empty platform list admits the section everywhere. Otherwise, each skipped declaration
    // logs its own warning.
    if (!declaration.platforms.isEmpty() && !declaration.platforms.contains(platform)) {
      qCWarning(log::settings).noquote() << "section" << settingsSectionName(declaration.section)
                                         << "belongs to" << declaration.platforms.join(QStringLiteral(", "))
                                         << "and is skipped on" << platform;
      continue;
    }
    admitted.append(declaration.section);
  }
  QList<SettingsSection> ordered;
  // The output order comes from kOrder, not from the declaration order, and a section declared
  // twice still appears once.
  for (const SettingsSection section : kOrder)
    if (admitted.contains(section)) ordered.append(section);
  return ordered;
}

}  // namespace novaro::accounts
