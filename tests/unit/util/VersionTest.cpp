/*
 * Pins the reported application version to one exact release string.
 */
#include <gtest/gtest.h>

#include "lib/util/Version.h"

TEST(Version, IsTheReleasedVersion) {
  EXPECT_EQ(novaro::util::applicationVersion(), QStringLiteral("0.1.3"));
}
