// The frame format of the helper's socket: every method's call and reply
// round-trips, and any damage to a frame is a FrameError, never a crash.

#include <gtest/gtest.h>

#include "VarnelCore/Helper/Frame.h"
#include "VarnelCore/Index/PartSpill.h"

namespace varnel {
namespace {

// Values are picked for where an encoding tends to lose something: 1 << 40 does not fit 32 bits,
// INT64_MIN and UINT64_MAX are the ends of their types, and lists, strings and byte values also
// occur empty. `raw` holds a byte that is not UTF-8 and a line break.
std::vector<Frame> sampleFrames() {
    const std::vector<uint8_t> bytes{0, 1, 2, 255};
    const std::string raw("a\xff\n/b", 5);  // paths are bytes, not text
    return {
        {Frame::Kind::call, 1, Method::identity, {}},
        {Frame::Kind::reply, 1, Method::identity, {int64_t(0), int64_t(4242), std::string("abc")}},
        {Frame::Kind::call, 2, Method::deleteItems, {std::vector<std::string>{raw, "", "/x"}, bytes}},
        {Frame::Kind::reply, 2, Method::deleteItems, {bytes, int64_t(-1), std::string("not authorized: denied")}},
        {Frame::Kind::call, 3, Method::deleteProgress, {}},
        {Frame::Kind::reply, 3, Method::deleteProgress, {int64_t(1) << 40}},
        {Frame::Kind::call, 4, Method::scan, {bytes, std::vector<uint8_t>(32, 7)}},
        {Frame::Kind::reply, 4, Method::scan, {int64_t(16), std::string("a scan is already running")}},
        {Frame::Kind::reply, 5, Method::scanProgress, {int64_t(5), int64_t(-5), raw}},
        {Frame::Kind::reply, 6, Method::stopScan, {}},
        {Frame::Kind::call, UINT64_MAX, Method::quit, {}},
        {Frame::Kind::call, 8, Method::receive, {std::vector<uint8_t>{}, int64_t(INT64_MIN)}},
        {Frame::Kind::reply, 8, Method::receive, {int64_t(0)}},
        {Frame::Kind::call, 9, Method::finish, {bytes}},
    };
}

// The result points into `frame` and does not own it, so the vector must outlive every use,
// including frames decoded as lent.
std::span<const uint8_t> body(const std::vector<uint8_t>& frame) {
    return std::span<const uint8_t>(frame).subspan(FrameFormat::headerSize);
}

TEST(Frame, EveryMethodRoundTripsAndEveryCutIsRefused) {
    for (const Frame& frame : sampleFrames()) {
        SCOPED_TRACE(std::string(FrameFormat::selector(frame.method)));
        const std::vector<uint8_t> encoded = FrameFormat::encode(frame);
        // The header counts the bytes after itself, not its own four.
        EXPECT_EQ(FrameFormat::bodyLength(std::span<const uint8_t, 4>(encoded.data(), 4)), encoded.size() - 4);
        EXPECT_EQ(FrameFormat::decode(body(encoded)), frame);
        // Lent, every bytes value points into the body and goes out again
        // as the same bytes.
        const Frame lent = FrameFormat::decode(body(encoded), FrameFormat::Bytes::lent);
        EXPECT_EQ(FrameFormat::encode(lent), encoded);
        for (const Value& value : lent.values) {
            // Lent decoding must not quietly fall back to a copy, so an owned byte vector is a
            // failure here. Empty values are left out of the pointer checks below because there is
            // no byte they could point at.
            EXPECT_FALSE(std::holds_alternative<std::vector<uint8_t>>(value));
            if (auto* borrowed = std::get_if<BorrowedBytes>(&value); borrowed && !borrowed->bytes.empty()) {
                EXPECT_GE(borrowed->bytes.data(), encoded.data());
                EXPECT_LE(borrowed->bytes.data() + borrowed->bytes.size(), encoded.data() + encoded.size());
            }
        }
        // Every shorter body, and one byte more, breaks the frame, in both ways.
        for (auto bytes : {FrameFormat::Bytes::copied, FrameFormat::Bytes::lent}) {
            // Goes from an empty body to one byte short. The decoder has to notice the end inside
            // every field, and the extra zero byte further down shows that it must also use up the
            // whole body.
            for (size_t cut = 0; cut < encoded.size() - 4; ++cut)
                EXPECT_THROW(FrameFormat::decode(body(encoded).first(cut), bytes), FrameError) << cut;
            std::vector<uint8_t> longer(encoded.begin() + 4, encoded.end());
            longer.push_back(0);
            EXPECT_THROW(FrameFormat::decode(longer, bytes), FrameError);
        }
    }
}

TEST(Frame, LentBytesGoOutAsOwnedOnesDo) {
    for (size_t size : {size_t(0), size_t(100), size_t(100000)}) {
        std::vector<uint8_t> chunk(size, 9);
        const Frame owned{Frame::Kind::call, 5, Method::receive, {chunk, int64_t(2)}};
        // `lent` only points at `chunk`, which therefore has to live until the last encode.
        // Decoding copies by default, so the result compares equal to the frame with owned bytes.
        const Frame lent{Frame::Kind::call, 5, Method::receive, {BorrowedBytes{chunk}, int64_t(2)}};
        EXPECT_EQ(FrameFormat::encode(lent), FrameFormat::encode(owned));
        EXPECT_EQ(FrameFormat::decode(body(FrameFormat::encode(lent))), owned);
    }
}

TEST(Frame, WrongShapesAreRefused) {
    // A value of the wrong type or count, on either side.
    EXPECT_THROW(FrameFormat::encode({Frame::Kind::call, 1, Method::scan, {std::string("x"), std::vector<uint8_t>{}}}),
                 FrameError);
    // A reply to quit carries no values, so even one well-typed number is too many.
    EXPECT_THROW(FrameFormat::encode({Frame::Kind::reply, 1, Method::quit, {int64_t(0)}}), FrameError);
    EXPECT_THROW(FrameFormat::encode({Frame::Kind::call, 1, Method(42), {}}), FrameError);

    const std::vector<uint8_t> good = FrameFormat::encode({Frame::Kind::reply, 1, Method::receive, {int64_t(3)}});
    struct Damage {
        const char* what;
        size_t at;  // offset in the body
        uint8_t value;
    };
    // The offsets follow the body: kind at 0, the eight-byte id from 1, method at 9, the value
    // count from 10 and the first value's type at 14. Writing 2 at offset 10 claims two values
    // where one follows.
    const Damage damages[] = {
        {"kind", 0, 3}, {"method", 9, 0}, {"method", 9, 10}, {"count", 10, 2}, {"type", 14, uint8_t(ValueType::string)},
    };
    for (const Damage& damage : damages) {
        // Starts from a fresh copy each time, so each refusal comes from a single damaged byte.
        std::vector<uint8_t> bad(good.begin() + 4, good.end());
        bad[damage.at] = damage.value;
        EXPECT_THROW(FrameFormat::decode(bad), FrameError) << damage.what;
    }

    // A list whose count cannot fit in what is left is refused before
    // anything is reserved for it.
    std::vector<uint8_t> list = FrameFormat::encode(
        {Frame::Kind::call, 1, Method::deleteItems, {std::vector<std::string>{}, std::vector<uint8_t>{}}});
    std::vector<uint8_t> hostile(list.begin() + 4, list.end());
    // The list's type is at 14 and its own count fills the next four bytes. All ones claims
    // 4,294,967,295 strings in a body that holds none.
    hostile[15] = hostile[16] = hostile[17] = hostile[18] = 0xff;
    EXPECT_THROW(FrameFormat::decode(hostile), FrameError);
}

TEST(Frame, CapFitsTheLargestChunkAndNothingMore) {
    // A full chunk of 255-byte names must fit in a receive call.
    const uint64_t largest = PartSpill::chunkLength(PartSpill::chunkEntries, PartSpill::chunkEntries * 255);
    const Frame chunk{Frame::Kind::call, 1, Method::receive, {std::vector<uint8_t>(largest, 1), int64_t(0)}};
    EXPECT_NO_THROW(FrameFormat::encode(chunk));

    // The bytes alone already fill the cap, so the kind, id, method and count in front of them
    // push the body over it.
    const Frame tooLong{Frame::Kind::call, 1, Method::finish, {std::vector<uint8_t>(FrameFormat::maxBody, 1)}};
    EXPECT_THROW(FrameFormat::encode(tooLong), FrameError);
    // encode refuses to build such a frame, so the header is written by hand, lowest byte first,
    // to show that the reader refuses the length by itself.
    const uint32_t over = FrameFormat::maxBody + 1;
    const uint8_t header[4] = {uint8_t(over), uint8_t(over >> 8), uint8_t(over >> 16), uint8_t(over >> 24)};
    EXPECT_THROW(FrameFormat::bodyLength(std::span<const uint8_t, 4>(header, 4)), FrameError);
}

}  // namespace
}  // namespace varnel
