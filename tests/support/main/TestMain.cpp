// The main of every test program of the core and the helper.
#include <gtest/gtest.h>

#include "support/ForkEachCase.h"

int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    return varnel::test::runAllTests(argc, argv);
}
