// The update feed's reader: versions as a table, Ed25519 signatures checked
// with OpenSSL before anything else is read, and the refusals of what a
// feed must not be.

#include <gtest/gtest.h>

#include "Varnel/Platform/UpdateFeed.h"
#include "tests/Varnel/Platform/FeedServer.h"

namespace varnel {
namespace update_feed_tests {

// Follows a feed from bytes to verdict: read() returns either an UpdateItem or a QString with the
// reason for refusal, while version(), later() and verify() are also tested alone. FeedKeys signs
// payloads on the spot, so a malformed payload can carry a valid signature and reach the check it
// is meant to fail.
TEST(UpdateFeed, WhatIsAVersionAndWhichIsLater) {
    using Numbers = std::vector<uint32_t>;
    // A version has one to four parts parted by dots, each of one to nine ASCII digits, so every
    // part fits a uint32_t. Leading zeros are dropped: "010.0" gives 10 and 0.
    struct Case {
        const char* text;
        std::optional<Numbers> numbers;
    } cases[] = {
        {"1", Numbers{1}},
        {"2.1", Numbers{2, 1}},
        {"1.2.3.4", Numbers{1, 2, 3, 4}},
        {"010.0", Numbers{10, 0}},
        {"999999999", Numbers{999999999}},
        {"", std::nullopt},
        {"1.2.3.4.5", std::nullopt},
        {"1..2", std::nullopt},
        {"1.", std::nullopt},
        {"v1.2", std::nullopt},
        {"1.2-beta", std::nullopt},
        {" 1.2", std::nullopt},
        {"1,2", std::nullopt},
        {"1000000000", std::nullopt},
        {"١.٢", std::nullopt},  // digits of another script
    };
    for (const Case& c : cases) EXPECT_EQ(UpdateFeed::version(QString::fromUtf8(c.text)), c.numbers) << c.text;

    // Parts compare as numbers, so 1.10 is later than 1.9. A missing part counts as zero: 1.2 and
    // 1.2.0 are equal, and neither is later.
    struct Order {
        const char *a, *b;
        bool later;
    } orders[] = {
        {"1.2", "1.1.9", true}, {"1.10", "1.9", true}, {"1.2", "1.2.0", false},
        {"1.2.0", "1.2", false}, {"1.2.1", "1.2", true}, {"0.9", "1.0", false},
    };
    for (const Order& o : orders) {
        // Both texts must be valid versions, since the optionals are dereferenced unchecked.
        EXPECT_EQ(UpdateFeed::later(*UpdateFeed::version(o.a), *UpdateFeed::version(o.b)), o.later) << o.a << " " << o.b;
    }
}

TEST(UpdateFeed, OnlyAFeedItsKeySignedIsRead) {
    test::FeedKeys keys, stranger;
    const QByteArray payload = test::feedPayload("1.2.0");
    const QByteArray feed = keys.feed(payload);
    const auto read = UpdateFeed::read(feed, keys.publicKey());
    ASSERT_TRUE(std::holds_alternative<UpdateItem>(read));
    EXPECT_EQ(std::get<UpdateItem>(read).version, QStringLiteral("1.2.0"));

    // The signature alone decides: OpenSSL checks it over the exact bytes.
    EXPECT_TRUE(UpdateFeed::verify(payload, keys.sign(payload), keys.publicKey()));
    // The added space would not change the JSON's meaning, yet it must break the signature.
    EXPECT_FALSE(UpdateFeed::verify(payload + ' ', keys.sign(payload), keys.publicKey()));
    EXPECT_FALSE(UpdateFeed::verify(payload, stranger.sign(payload), keys.publicKey()));
    // An Ed25519 signature has 64 bytes and a public key 32. One byte short of either must give
    // false.
    EXPECT_FALSE(UpdateFeed::verify(payload, keys.sign(payload).left(63), keys.publicKey()));
    EXPECT_FALSE(UpdateFeed::verify(payload, keys.sign(payload), keys.publicKey().left(31)));

    struct Case {
        const char* name;
        QByteArray feed;
        const char* why;
    } cases[] = {
        {"another key", stranger.feed(payload), "does not carry a valid signature"},
        {"no signature line", payload, "is not signed"},
        {"an empty feed", QByteArray(), "is not signed"},
        {"a signature that is not Base64", "ed25519 ***\n" + payload, "does not carry a valid signature"},
        {"a line break added", QByteArray(feed).append('\n'), "does not carry a valid signature"},
        {"too large", keys.feed(payload + QByteArray(UpdateFeed::largestFeed, ' ')), "is larger than 256 KB"},
        {"not JSON", keys.feed("{\"version\": "), "is not a JSON object"},
        {"a JSON list", keys.feed("[1, 2]"), "is not a JSON object"},
        {"a version that is not one", keys.feed(test::feedPayload("2.0 final")), "names a version that is not a version"},
        {"a version as a number", keys.feed(R"({"version": 2, "notes": "", "page": "https://e.org/"})"),
         "names a version that is not a version"},
        {"no notes", keys.feed(R"({"version": "2", "page": "https://e.org/"})"), "has no release notes"},
        {"a page on plain HTTP", keys.feed(test::feedPayload("2", "http://e.org/")), "has no download page on HTTPS"},
        {"a page that is no address", keys.feed(test::feedPayload("2", "https://")), "has no download page on HTTPS"},
    };
    for (const Case& c : cases) {
        const auto refused = UpdateFeed::read(c.feed, keys.publicKey());
        // This has to be an ASSERT: if read() accepted the feed, std::get on the next line would
        // throw.
        ASSERT_TRUE(std::holds_alternative<QString>(refused)) << c.name;
        EXPECT_EQ(std::get<QString>(refused).toStdString(), c.why) << c.name;
    }
}

}  // namespace update_feed_tests
}  // namespace varnel
