// A skip that holds only where its reason does.  A test that cannot show
// here what it is for skips, saying why, on the one platform where that
// reason holds; anywhere else the same reason fails it, so that a test
// that must run on Windows cannot skip there.  A skip taken this way is
// marked in GoogleTest's XML with the property that frame.h names, which
// tells the Windows job's runner that it is allowed; any other skip is
// unexpected there.
//
//   if (UnderWine()) SKIP_ON(Platform::kWine, "Wine cannot ...");

#pragma once

#include <gtest/gtest.h>

#include "frame.h"
#include "wine.h"

enum class Platform { kWine, kWindows };

inline Platform Here() { return UnderWine() ? Platform::kWine : Platform::kWindows; }

inline const char* Name(Platform platform) {
  return platform == Platform::kWine ? "under Wine" : "on Windows";
}

// Whether the test runs on PLATFORM; if so, its skip is marked as allowed.
inline bool SkipAllowed(Platform platform) {
  if (platform != Here()) return false;
  ::testing::Test::RecordProperty(kAllowedSkip, Name(platform));
  return true;
}

// Skips the running test with REASON where it runs on PLATFORM, and fails
// it with REASON anywhere else.
#define SKIP_ON(platform, reason)                                    \
  do {                                                               \
    if (!SkipAllowed(platform))                                      \
      GTEST_FAIL() << "this test may skip " << Name(platform)        \
                   << " alone, and it runs " << Name(Here()) << ": " \
                   << (reason);                                      \
    GTEST_SKIP() << (reason);                                        \
  } while (false)
