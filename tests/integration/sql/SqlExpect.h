#pragma once

#include "core/PgConnection.h"

#include <QRegularExpression>
#include <gtest/gtest.h>

#include <optional>

namespace novaro::testing {

// The answer a refused call must give: its SQLSTATE, a text its message contains and,
// when given, a pattern its hint matches.
struct ExpectedError {
  const char* sqlState;
  const char* messageContains;
  const char* hintPattern = nullptr;
};

inline ::testing::AssertionResult refusedWith(const std::optional<local::PgError>& error,
                                              const ExpectedError& expected) {
  if (!error) return ::testing::AssertionFailure() << "the call succeeded";
  if (error->sqlState != QLatin1String(expected.sqlState) ||
      !error->message.contains(QLatin1String(expected.messageContains)))
    return ::testing::AssertionFailure() << "got " << error->sqlState.toStdString() << " \""
                                         << error->message.toStdString() << "\"";
  if (expected.hintPattern &&
      !QRegularExpression(QString::fromLatin1(expected.hintPattern)).match(error->hint).hasMatch())
    return ::testing::AssertionFailure() << "hint \"" << error->hint.toStdString() << "\"";
  return ::testing::AssertionSuccess();
}

}  // namespace novaro::testing
