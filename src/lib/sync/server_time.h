#pragma once

#include <QJsonValue>
#include <QString>
#include <optional>
#include <string_view>

// Times as the backend writes them: ISO-8601 with "T", 0–6 fractional digits and
// "Z" or a "+HH:MM" offset. Parsed by hand: the set-log pull reads hundreds of
// thousands of them.
namespace novaro::sync {

// Milliseconds since the epoch, or nullopt for anything that is not such a time.
std::optional<qint64> parseServerTimeMs(QStringView text);
// The same from UTF-8 text.
std::optional<qint64> parseServerTimeMs(std::string_view text);
std::optional<qint64> serverTimeMs(const QJsonValue& value);
// Whole seconds (rounded down), or nullopt.
std::optional<qint64> serverTimeSeconds(const QJsonValue& value);

// ISO-8601 UTC text ("2025-01-02T03:04:05.000Z") for a time in ms.
QString isoFromMs(qint64 ms);

}  // namespace novaro::sync
