#pragma once

#include <QDateTime>
#include <QString>
#include <optional>

namespace novaro::db {

// A row of professional_clients: one relationship for one kind of service.
struct ProfessionalClient {
  QString id;
  QString professionalId;
  QString clientId;
  std::optional<QString> gymId;
  QString status = QStringLiteral("pending");  // pending, active or inactive
  QString serviceType = QStringLiteral("training");
  bool shareCrossData = true;
  QDateTime invitedAt;  // invalid: the current time on insert
  std::optional<QDateTime> acceptedAt;
  std::optional<QDateTime> syncedAt;
  bool pendingSync = false;

  friend bool operator==(const ProfessionalClient&, const ProfessionalClient&) = default;
};

}  // namespace novaro::db
