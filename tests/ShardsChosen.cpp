// A test program run as one shard of several (GTEST_TOTAL_SHARDS and
// GTEST_SHARD_INDEX, as tools/test runs its long programs) has chosen its
// cases by the time its environments are set up; the two variables then go
// from its environment, so that a test that runs this program again as a
// child (to see it start in another environment, say) runs the cases it
// names there in full, not that child's share of them.

#include <gtest/gtest.h>

#include <cstdlib>

namespace varnel::test {
namespace {

class ShardsChosen final : public testing::Environment {
public:
    void SetUp() override {
        ::unsetenv("GTEST_TOTAL_SHARDS");
        ::unsetenv("GTEST_SHARD_INDEX");
    }
};

[[maybe_unused]] testing::Environment* const shardsChosen = testing::AddGlobalTestEnvironment(new ShardsChosen);

}  // namespace
}  // namespace varnel::test
