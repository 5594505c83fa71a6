#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <vector>

#include "VarnelCore/Accounting/PrivateSizePass.h"
#include "support/TempFolder.h"

namespace varnel::test {
namespace {

TEST(PrivateSizePass, NoFoldersGiveAnEmptyMapAtOnce) {
    for (int threads : {-1, 0, 1, 64}) {
        auto start = std::chrono::steady_clock::now();
        EXPECT_TRUE(PrivateSizePass::run({}, threads).empty());
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
    }
}

TEST(PrivateSizePass, WhatCannotBeListedOrSharesNothingAddsNothing) {
    // Ext4 or tmpfs here: nothing shares blocks, so nothing is found, and
    // missing folders, files and links in the list are passed over.
    TempFolder tree;
    makeFolder(tree / "files");
    for (int i = 0; i < 50; ++i) makeFile(tree / ("files/f" + std::to_string(i)), 5000 * i);
    ASSERT_EQ(link((tree / "files/f1").c_str(), (tree / "files/hard").c_str()), 0);
    makeFile(tree / "plain", 10);
    makeLink(tree / "files", tree / "link");
    makeFolder(tree / "empty");
    const std::vector<std::string> folders{tree / "gone", tree / "files", tree / "plain", tree / "link",
                                           tree / "empty", tree / "gone/deeper", ""};
    for (int threads : {-3, 0, 1, 3, 100})
        EXPECT_TRUE(PrivateSizePass::run(folders, threads).empty()) << threads;
}

}  // namespace
}  // namespace varnel::test
