#pragma once
// Waiting in a GoogleTest for what the event loop brings. Qt Test's QVERIFY,
// QCOMPARE and QTRY_* report to Qt Test's own log and return: under
// GoogleTest a failed one passes in silence (scripts/check-format refuses
// them in tests). Header-only, so that tests/core can use it too.

#include <QTest>
#include <functional>

// Turns the event loop until `condition` holds, at most `timeout_ms`; whether it held.
inline bool wait_until(const std::function<bool()>& condition, int timeout_ms = 20000) {
    return QTest::qWaitFor(condition, timeout_ms);
}

// A condition that must come true while the event loop turns.
#define EXPECT_EVENTUALLY(condition) \
    EXPECT_TRUE(wait_until([&] { return static_cast<bool>(condition); })) << #condition
#define ASSERT_EVENTUALLY(condition) \
    ASSERT_TRUE(wait_until([&] { return static_cast<bool>(condition); })) << #condition
// Two values that must come to be equal; the failure prints both.
#define EXPECT_EVENTUALLY_EQ(actual, expected)              \
    do {                                                    \
        wait_until([&] { return (actual) == (expected); }); \
        EXPECT_EQ(actual, expected);                        \
    } while (0)
