#pragma once

#include "lib/util/Errors.h"

namespace novaro::db {

// A failure reported by SQLite (or by the wrapper's own checks), with SQLite's
// extended result code when there is one (0 otherwise).
class DatabaseError final : public Error {
 public:
  explicit DatabaseError(const QString& message, int code = 0);
  int code() const noexcept { return m_code; }
  QString logDescription() const override;
  // SQLite's texts name tables, columns and paths; users never see them.
  bool isInternal() const noexcept override { return true; }

 private:
  int m_code;
};

}  // namespace novaro::db
