#pragma once

#include <QByteArray>
#include <QJsonValue>
#include <QList>
#include <QPair>
#include <QString>
#include <stdexcept>

#include "core/Api.h"

namespace novaro::local {
class PgError;
}

namespace novaro::local::rest {

// A table-API failure as it goes on the wire: status plus {code, message, details, hint}.
class RestError : public std::runtime_error {
 public:
  RestError(int status, QString code, QString message, QJsonValue details = QJsonValue::Null,
            QJsonValue hint = QJsonValue::Null);

  int status;
  QString code;
  QString message;
  QJsonValue details;
  QJsonValue hint;
  QList<QPair<QByteArray, QByteArray>> headers;

  ApiResponse toResponse() const;

  // PGRST100: a query parameter that does not parse.
  static RestError badParameter(const QString& message, const QString& details);
  // PGRST102: a request body that is not what the operation takes.
  static RestError badBody(const QString& message);
};

// HTTP status for a SQLSTATE, the way the hosted table API maps it. `anonymous` selects 401 over
// 403 for privilege errors.
int statusForSqlState(const QString& sqlState, const QString& message, bool anonymous);

// Turns a database failure into the wire error, including the full-control `RAISE SQLSTATE 'PGRST'` form.
RestError fromPgError(const PgError& error, bool anonymous);

}  // namespace novaro::local::rest
