#pragma once

#include <QString>
#include <optional>

// Small decisions of the navigation frame.
namespace novaro::shell {

// Empty for no count or a count of 0 or less, "99+" above 99, else the count.
QString bellBadgeText(std::optional<int> unread);

// "/" is active only on "/"; any other destination also below it ("/clients/42").
bool navEntryActive(const QString& destination, const QString& path);

}  // namespace novaro::shell
