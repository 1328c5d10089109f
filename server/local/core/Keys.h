#pragma once

#include <QByteArray>
#include <QString>

namespace novaro::local {

class ServerClock;

// Signing secret and the two project keys of one data folder. The secret is generated on first
// start and kept in DATA/keys.json (owner-only); nothing is built in.
struct Keys {
  QByteArray jwtSecret;
  QByteArray anonKey;         // JWT with role "anon"
  QByteArray serviceRoleKey;  // JWT with role "service_role"

  // Reads DATA/keys.json, or creates it. Throws std::runtime_error on an unreadable or
  // malformed file rather than silently replacing keys a running client may hold.
  static Keys loadOrCreate(const QString& dataDir, const ServerClock& clock);
};

}  // namespace novaro::local
