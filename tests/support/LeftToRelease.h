#pragma once
// A case that cannot make its check in this build records why and skips:
// tools/test runs the cases that record it again in its release build. A
// case that skips for what the machine lacks (root, a D-Bus daemon, a
// display) records nothing: it would skip there too.

#include <gtest/gtest.h>

#define VARNEL_SKIP_TO_RELEASE(why)                                  \
    do {                                                             \
        ::testing::Test::RecordProperty("left_to_release", why);     \
        GTEST_SKIP() << why;                                         \
    } while (false)
