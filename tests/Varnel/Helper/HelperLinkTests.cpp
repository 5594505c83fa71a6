#include <gtest/gtest.h>

#include "Varnel/Helper/HelperLink.h"
#include "tests/Varnel/Helper/HelperFixture.h"

namespace varnel::test {
namespace {

// Only a helper that answered with another build's hash is asked to quit; one
// that stays silent may be busy for another window and is left alone.
TEST(HelperLink, SilenceIsNoReasonToQuitAHelper) {
    auto helper = std::make_shared<ScriptedHelper>();
    helper->silent = true;
    ScriptedConnector connector(helper);
    auto timings = quickTimings();
    timings.identity = std::chrono::milliseconds(100);
    EXPECT_EQ(HelperLink::verified(connector, "scripted", {}, timings), nullptr);
    EXPECT_EQ(helper->quits, 0);
    EXPECT_EQ(connector.connects, 2);  // one more try after the pause
}

TEST(HelperLink, TheLastErrorIsThatOfTheLastCall) {
    auto helper = std::make_shared<ScriptedHelper>();
    ScriptedConnector connector(helper);
    auto link = HelperLink::verified(connector, "scripted", {}, quickTimings());
    ASSERT_NE(link, nullptr);
    EXPECT_EQ(link->lastError(), "no error");
    helper->silent = true;
    link->call<HelperCalls::Identity>(
        [](Connection& c) { return HelperCalls::identity(c, std::chrono::milliseconds(50)); });
    EXPECT_EQ(link->lastError(), "no reply in time");
    link->call<int64_t>([](Connection& c) { return HelperCalls::deleteProgress(c, std::chrono::milliseconds(2000)); });
    EXPECT_EQ(link->lastError(), "no error");
    link->invalidate();
    link->call<int64_t>([](Connection& c) { return HelperCalls::deleteProgress(c, std::chrono::milliseconds(2000)); });
    EXPECT_EQ(link->lastError(), "the connection to the helper ended");
}

}  // namespace
}  // namespace varnel::test
