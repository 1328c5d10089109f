#pragma once

#include <QString>
#include <optional>

namespace novaro::clients {

// An unclaimed link invite as the invites list shows it.
struct OpenInvite {
  QString id;
  QString email;
  QString serviceType;  // "training" or "nutrition"
  QString createdAt;    // ISO-8601
  QString expiresAt;    // ISO-8601
  std::optional<QString> sentAt;  // ISO-8601; none until the first e-mail
  int sendCount = 0;

  friend bool operator==(const OpenInvite&, const OpenInvite&) = default;
};

}  // namespace novaro::clients
