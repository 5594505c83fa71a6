#include <gtest/gtest.h>

#include <numeric>

#include "RawIndex.h"
#include "support/ScratchFolder.h"
#include "VarnelCore/Index/FileWriter.h"
#include "VarnelCore/Index/IndexComposer.h"
#include "VarnelCore/Index/IndexFormat.h"

namespace varnel {
namespace {

using IndexFormat::Slot;

TEST(IndexLayout, MatchesWorkedExamples) {
    struct Case {
        IndexFormat::Counts counts;
        std::vector<int64_t> offsets;  // slots 8-33
        int64_t length;
    };
    const std::vector<Case> cases{
        // One node with a 1-byte name, three empty strings.
        {{1, 1, 0, 0, 0, 0, 12},
         {512, 520, 528, 536, 544, 552, 560, 568, 576, 584, 592, 600, 608, 616, 624, 632, 640, 648, 648, 656, 656,
          656, 656, 656, 664, 664},
         680},
        {{3, 10, 1, 2, 1, 5, 40},
         {512, 528, 544, 560, 576, 592, 608, 624, 648, 672, 696, 720, 728, 736, 744, 752, 760, 776, 784, 792, 800,
          808, 816, 824, 832, 840},
         880},
    };
    for (const Case& c : cases) {
        const IndexFormat::Layout layout = IndexFormat::layout(c.counts);
        std::vector<int64_t> offsets(layout.offsets.begin() + IndexFormat::firstArraySlot, layout.offsets.end());
        EXPECT_EQ(offsets, c.offsets) << "N = " << c.counts.nodes;
        EXPECT_EQ(layout.length, c.length) << "N = " << c.counts.nodes;
    }
}

TEST(IndexLayout, HeaderRoundTrip) {
    ScratchFolder folder;
    const IndexFormat::Counts counts{3, 10, 1, 2, 1, 5, 40};
    const IndexFormat::Layout layout = IndexFormat::layout(counts);
    const std::string path = folder / "header";
    {
        FileWriter writer(path);
        IndexComposer::writeHeader(counts, layout, writer);
        EXPECT_EQ(writer.position(), 512);
        // Pad the file to its length so the reader sees a whole file.
        writer.pad(layout.length);
        ASSERT_EQ(writer.close(true), 0);
    }
    RawIndex raw(path);
    raw.expectWellFormed();
    const IndexFormat::Counts back = raw.counts();
    EXPECT_EQ(std::vector<int64_t>({back.nodes, back.namesLength, back.groups, back.groupMembers, back.unreadable,
                                    back.unreadablePathBytes, back.stringsLength}),
              std::vector<int64_t>({3, 10, 1, 2, 1, 5, 40}));
    // "VRNX" in the first four bytes, version 4 in the next four.
    EXPECT_EQ(std::string(raw.bytes().begin(), raw.bytes().begin() + 4), "VRNX");
    EXPECT_EQ(raw.bytes()[4], 4);
}

}  // namespace
}  // namespace varnel
