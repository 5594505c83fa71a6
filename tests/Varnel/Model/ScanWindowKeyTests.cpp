/*
 * Pins down when two scan window keys count as the same window and how a key survives being
 * stored. Equality is checked in both directions together with the hash, since a hashed container
 * needs the two to agree. The stored form is checked by encoding and decoding, then against one
 * exact string and inputs that must be refused.
 */
#include <gtest/gtest.h>

#include "Varnel/Model/ScanWindowKey.h"

namespace varnel {
namespace {

TEST(ScanWindowKey, equalByVolumeAndPathElseByRoot) {
    const ScanWindowKey volume{"/media/ann/Disk", "U1", ""};
    const struct {
        ScanWindowKey other;
        bool equal;
    } cases[] = {
        {{"/run/media/ann/Disk", "U1", ""}, true},  // the same volume mounted elsewhere
        {{"/media/ann/Disk", "U2", ""}, false},
        {{"/media/ann/Disk", "U1", "/Music"}, false},
        {{"/media/ann/Disk", std::nullopt, ""}, false},  // a key with a UUID never equals one without
        {{"/media/ann/Disk", "U1:/@home", ""}, false},   // another subvolume of the same file system
    };
    for (const auto& c : cases) {
        EXPECT_EQ(volume == c.other, c.equal) << c.other.rootPath;
        EXPECT_EQ(c.other == volume, c.equal) << c.other.rootPath;
        // Unequal keys may share a hash, so only equal ones are compared.
        if (c.equal) {
            EXPECT_EQ(ScanWindowKeyHash()(volume), ScanWindowKeyHash()(c.other));
        }
    }
    // Without a UUID only rootPath decides: a differing pathInVolume still matches, while /tmp/y
    // differs despite the same pathInVolume.
    const ScanWindowKey folder{"/tmp/x", std::nullopt, "/tmp/x"};
    EXPECT_EQ(folder, (ScanWindowKey{"/tmp/x", std::nullopt, "ignored"}));
    EXPECT_NE(folder, (ScanWindowKey{"/tmp/y", std::nullopt, "/tmp/x"}));
}

TEST(ScanWindowKey, storedFormKeepsRawBytesAndNeedsBothPaths) {
    // The first key holds the form's own separators and escape sign, plus byte FF, which is not
    // valid UTF-8.
    const ScanWindowKey keys[] = {
        {"/media/a&b=c/%d", "U1:/@data", "/x\xFFy"},
        {"/tmp/plain", std::nullopt, "/tmp/plain"},
        {"/", "U2", ""},
    };
    for (const ScanWindowKey& key : keys) {
        const auto decoded = ScanWindowKey::decoded(key.encoded());
        ASSERT_TRUE(decoded) << key.rootPath;
        EXPECT_EQ(decoded->rootPath, key.rootPath);
        EXPECT_EQ(decoded->volumeUUID, key.volumeUUID);
        EXPECT_EQ(decoded->pathInVolume, key.pathInVolume);
    }
    // An absent UUID leaves its field out altogether.
    EXPECT_EQ(keys[1].encoded(), QByteArray("rootPath=%2Ftmp%2Fplain&pathInVolume=%2Ftmp%2Fplain"));
    // An empty pathInVolume is valid, as the third key shows; the missing rootPath causes this
    // refusal.
    EXPECT_FALSE(ScanWindowKey::decoded("volumeUUID=U&pathInVolume="));
    EXPECT_FALSE(ScanWindowKey::decoded("rootPath=%2F&volumeUUID=U"));
    EXPECT_FALSE(ScanWindowKey::decoded(""));
}

}  // namespace
}  // namespace varnel
