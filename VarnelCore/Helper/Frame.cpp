/*
 * Turns Frame values into the length-prefixed bytes that cross the socket and back, checking both
 * directions against one table of value types per method. Outgoing, scatter() checks the frame,
 * writes its fields through Writer and leaves long payloads where they lie; encode() joins the
 * pieces into one run of bytes. Incoming, bodyLength() reads the header, then decodedSize() and
 * decode() walk the body with a Reader, sharing readHead() for its start. Whatever does not fit
 * the format throws FrameError. No state is kept between calls.
 */
#include "VarnelCore/Helper/Frame.h"

#include <array>
#include <cstring>

#include "VarnelCore/Helper/HelperIdentity.h"

namespace varnel::FrameFormat {
namespace {

using T = ValueType;

// Views of the constexpr arrays below, which have static storage, so a copy of these spans may
// outlive the call that returned it.
struct Signatures {
    std::span<const ValueType> call;
    std::span<const ValueType> reply;
};

// The order within each array is the order of the values on the wire; changing an entry changes
// the format for both ends at once.
constexpr std::array<T, 0> none{};
constexpr std::array identityReply{T::integer, T::integer, T::string};
constexpr std::array deleteCall{T::strings, T::bytes};
constexpr std::array deleteReply{T::bytes, T::integer, T::string};
constexpr std::array oneInteger{T::integer};
constexpr std::array scanCall{T::bytes, T::bytes};
constexpr std::array scanReply{T::integer, T::string};
constexpr std::array scanProgressReply{T::integer, T::integer, T::string};
constexpr std::array receiveCall{T::bytes, T::integer};
constexpr std::array oneBytes{T::bytes};
constexpr std::array bytesAndInteger{T::bytes, T::integer};

// A method read off the wire is a cast byte and may match no enumerator; it then falls past the
// switch to nullopt, which scatter() and readHead() turn into a FrameError.
std::optional<Signatures> signatures(Method method) {
    switch (method) {
    case Method::identity: return Signatures{none, identityReply};
    case Method::deleteItems: return Signatures{deleteCall, deleteReply};
    case Method::deleteProgress: return Signatures{none, oneInteger};
    case Method::scan: return Signatures{scanCall, scanReply};
    case Method::scanProgress: return Signatures{none, scanProgressReply};
    case Method::stopScan: return Signatures{none, none};
    case Method::quit: return Signatures{none, none};
    case Method::receive: return Signatures{receiveCall, oneInteger};
    case Method::finish: return Signatures{oneBytes, none};
    case Method::deleteResults: return Signatures{none, bytesAndInteger};
    }
    return std::nullopt;
}

// Relies on the alternatives of Value standing in the same order as ValueType, whose numbers start
// at 1: index 0 gives tag 1. BorrowedBytes has no tag of its own; it goes out as bytes, so the
// receiver cannot tell lent from owned.
ValueType typeOf(const Value& value) {
    if (std::holds_alternative<BorrowedBytes>(value)) return ValueType::bytes;
    return ValueType(value.index() + 1);
}

// Writes the fields of a frame; payloads longer than `inlineLimit` stay where
// they are and become pieces of their own.
class Writer {
public:
    // A payload of 4096 bytes is still copied into the fields; one of 4097 is referenced, so the
    // caller's memory must stay unchanged until the pieces are written.
    static constexpr size_t inlineLimit = 4096;
    FrameFormat::Scattered out;

    void u8(uint8_t value) { out.fields.push_back(value); }
    void u32(uint32_t value) { put(uint64_t(value), 4); }
    void u64(uint64_t value) { put(value, 8); }
    void text(const void* data, size_t size) {
        // Checked before the cast below, which would otherwise cut a huge size down to its low 32
        // bits.
        if (size > maxBody) throw FrameError("value too long");
        u32(uint32_t(size));
        const auto* begin = static_cast<const uint8_t*>(data);
        if (size <= inlineLimit) {
            out.fields.insert(out.fields.end(), begin, begin + size);
        } else {
            // The length just written must leave before its payload, so the run of fields holding
            // it becomes a piece first.
            close();
            out.pieces.push_back({begin, 0, size});
            external_ += size;
        }
        // Checked at each payload, so a long list stops growing the fields soon after it passes
        // the limit.
        if (total() > headerSize + maxBody) throw FrameError("frame too long");
    }
    // Ends the run of fields written since the last payload piece.
    void close() {
        // A run is recorded by its offset, not its address, because the fields vector may move as
        // it grows. When nothing was written since the last payload, as after a long final value,
        // no empty piece is added.
        if (out.fields.size() > closed_) out.pieces.push_back({nullptr, closed_, out.fields.size() - closed_});
        closed_ = out.fields.size();
    }
    size_t total() const { return external_ + out.fields.size(); }

private:
    void put(uint64_t value, int count) {
        // Lowest byte first, whatever the machine's own order: 300 as four bytes is 2c 01 00 00.
        for (int i = 0; i < count; ++i) out.fields.push_back(uint8_t(value >> (8 * i)));
    }
    size_t closed_ = 0;
    size_t external_ = 0;  // payload bytes kept out of `fields`
};

class Reader {
public:
    explicit Reader(std::span<const uint8_t> body) : body_(body) {}

    uint8_t u8() { return uint8_t(take(1)); }
    uint32_t u32() { return uint32_t(take(4)); }
    uint64_t u64() { return take(8); }
    // Returns a view into the body, not a copy, so the result is valid just as long as the body
    // is.
    std::span<const uint8_t> run(uint32_t length) {
        if (length > left()) throw FrameError("value runs past the end of the frame");
        auto out = body_.subspan(at_, length);
        at_ += length;
        return out;
    }
    // Cannot wrap below zero: take() and run() check what is left before they move at_ on.
    size_t left() const { return body_.size() - at_; }

private:
    uint64_t take(int count) {
        if (left() < size_t(count)) throw FrameError("frame ends inside a field");
        uint64_t value = 0;
        for (int i = 0; i < count; ++i) value |= uint64_t(body_[at_ + size_t(i)]) << (8 * i);
        at_ += size_t(count);
        return value;
    }

    std::span<const uint8_t> body_;
    size_t at_ = 0;
};

}  // namespace

std::string_view selector(Method method) {
    switch (method) {
    case Method::identity: return HelperProtocol::identitySelector;
    case Method::deleteItems: return HelperProtocol::deleteSelector;
    case Method::deleteProgress: return HelperProtocol::deleteProgressSelector;
    case Method::scan: return HelperProtocol::scanSelector;
    case Method::scanProgress: return HelperProtocol::scanProgressSelector;
    case Method::stopScan: return HelperProtocol::stopScanSelector;
    case Method::quit: return HelperProtocol::quitSelector;
    case Method::receive: return ScanSink::receiveSelector;
    case Method::finish: return ScanSink::finishSelector;
    case Method::deleteResults: return HelperProtocol::deleteResultsSelector;
    }
    return "unknown";
}

// An unknown method gives an empty span, the same as a method that carries no values.
std::span<const ValueType> signature(Method method, Frame::Kind kind) {
    auto both = signatures(method);
    if (!both) return {};
    return kind == Frame::Kind::call ? both->call : both->reply;
}

// The pieces may point into the frame's values, so the frame must outlive the result. Types and
// count are compared before the first byte is written.
Scattered scatter(const Frame& frame) {
    auto both = signatures(frame.method);
    if (!both) throw FrameError("unknown method");
    auto expected = frame.kind == Frame::Kind::call ? both->call : both->reply;
    if (expected.size() != frame.values.size()) throw FrameError("wrong number of values");
    for (size_t i = 0; i < expected.size(); ++i)
        if (typeOf(frame.values[i]) != expected[i]) throw FrameError("value of the wrong type");

    Writer out;
    out.u32(0);  // the length, filled in below
    out.u8(uint8_t(frame.kind));
    out.u64(frame.serial);
    out.u8(uint8_t(frame.method));
    out.u32(uint32_t(frame.values.size()));
    for (const Value& value : frame.values) {
        out.u8(uint8_t(typeOf(value)));
        if (auto* integer = std::get_if<int64_t>(&value)) {
            // A negative number keeps its bit pattern: -1 goes out as eight ff bytes, and decode()
            // casts it back to -1.
            out.u64(uint64_t(*integer));
        } else if (auto* bytes = std::get_if<std::vector<uint8_t>>(&value)) {
            out.text(bytes->data(), bytes->size());
        } else if (auto* text = std::get_if<std::string>(&value)) {
            out.text(text->data(), text->size());
        } else if (auto* borrowed = std::get_if<BorrowedBytes>(&value)) {
            out.text(borrowed->bytes.data(), borrowed->bytes.size());
        } else {
            const auto& list = std::get<std::vector<std::string>>(value);
            if (list.size() > maxBody) throw FrameError("list too long");
            out.u32(uint32_t(list.size()));
            for (const std::string& item : list) out.text(item.data(), item.size());
        }
    }
    out.close();
    const size_t body = out.total() - headerSize;
    // Needed besides the check in text(), which does not see integers, tags or counts written
    // after the last payload.
    if (body > maxBody) throw FrameError("frame too long");
    // The placeholder is the first thing in the fields, so it can be patched in place even after
    // pieces were recorded. A reply with one integer has a body of 14 bytes of head plus 9 of
    // value, 23 in all, and starts 17 00 00 00.
    for (size_t i = 0; i < headerSize; ++i) out.out.fields[i] = uint8_t(body >> (8 * i));
    // A member of a local is not moved from implicitly; without the move the fields would be
    // copied.
    return std::move(out.out);
}

std::vector<uint8_t> encode(const Frame& frame) {
    const Scattered scattered = scatter(frame);
    std::vector<uint8_t> bytes;
    for (const auto& piece : scattered.pieces) {
        const uint8_t* start = scattered.start(piece);
        bytes.insert(bytes.end(), start, start + piece.size);
    }
    return bytes;
}

uint32_t bodyLength(std::span<const uint8_t, headerSize> header) {
    uint32_t length = uint32_t(header[0]) | uint32_t(header[1]) << 8 | uint32_t(header[2]) << 16 |
                      uint32_t(header[3]) << 24;
    // Refuses an oversized length from the four header bytes alone, before the caller makes room
    // for a body.
    if (length > maxBody) throw FrameError("frame too long");
    return length;
}

namespace {

// The head of a body (kind, serial, method, the count of values) read into
// `frame`; the types its values must have.
std::span<const ValueType> readHead(Reader& in, Frame& frame) {
    const uint8_t kind = in.u8();
    // Compared as a raw byte before the cast, so that the later choice between call and reply
    // never meets a third kind.
    if (kind != uint8_t(Frame::Kind::call) && kind != uint8_t(Frame::Kind::reply)) throw FrameError("unknown kind");
    frame.kind = Frame::Kind(kind);
    frame.serial = in.u64();
    frame.method = Method(in.u8());
    auto both = signatures(frame.method);
    if (!both) throw FrameError("unknown method");
    auto expected = frame.kind == Frame::Kind::call ? both->call : both->reply;
    // The signature already fixes the count; the one on the wire must agree with it, so an empty
    // or longer list of values is refused here.
    if (in.u32() != expected.size()) throw FrameError("wrong number of values");
    return expected;
}

}  // namespace

// Walks the body with the same checks as decode() but copies no payload, so the cost is known, and
// a malformed frame refused, before memory is spent on its values.
size_t decodedSize(std::span<const uint8_t> body) {
    if (body.size() > maxBody) throw FrameError("frame too long");
    Reader in(body);
    Frame head;
    const std::span<const ValueType> expected = readHead(in, head);
    // Each byte of a value counts once: in the body, or where it is copied
    // to once the body is let go; each item of a list is an object besides.
    size_t size = body.size() + expected.size() * sizeof(Value);
    for (ValueType type : expected) {
        if (in.u8() != uint8_t(type)) throw FrameError("value of the wrong type");
        switch (type) {
        case ValueType::integer: in.u64(); break;
        case ValueType::bytes:
        case ValueType::string: in.run(in.u32()); break;
        case ValueType::strings: {
            const uint32_t count = in.u32();
            if (count > in.left() / 4) throw FrameError("list runs past the end of the frame");
            // An empty item takes 4 bytes in the body but a whole string object once decoded:
            // where that object is 32 bytes, 1000 empty items add 32000 to a body of little more
            // than 4000.
            size += size_t(count) * sizeof(std::string);
            for (uint32_t i = 0; i < count; ++i) in.run(in.u32());
            break;
        }
        }
    }
    if (in.left() != 0) throw FrameError("bytes after the last value");
    return size;
}

Frame decode(std::span<const uint8_t> body, Bytes bytes) {
    if (body.size() > maxBody) throw FrameError("frame too long");
    Reader in(body);
    Frame frame;
    const std::span<const ValueType> expected = readHead(in, frame);
    frame.values.reserve(expected.size());
    for (ValueType type : expected) {
        if (in.u8() != uint8_t(type)) throw FrameError("value of the wrong type");
        switch (type) {
        case ValueType::integer: frame.values.emplace_back(int64_t(in.u64())); break;
        case ValueType::bytes: {
            auto run = in.run(in.u32());
            // A lent value points into `body`, which must stay in place until the frame's user is
            // done with it; strings and lists are copied in either mode.
            if (bytes == Bytes::lent) frame.values.emplace_back(BorrowedBytes{run});
            else frame.values.emplace_back(std::vector<uint8_t>(run.begin(), run.end()));
            break;
        }
        case ValueType::string: {
            auto run = in.run(in.u32());
            frame.values.emplace_back(std::string(run.begin(), run.end()));
            break;
        }
        case ValueType::strings: {
            const uint32_t count = in.u32();
            // Each item takes at least its four length bytes: a count that
            // cannot fit is refused before anything is reserved.
            if (count > in.left() / 4) throw FrameError("list runs past the end of the frame");
            std::vector<std::string> list;
            list.reserve(count);
            for (uint32_t i = 0; i < count; ++i) {
                auto run = in.run(in.u32());
                list.emplace_back(run.begin(), run.end());
            }
            frame.values.emplace_back(std::move(list));
            break;
        }
        }
    }
    // The values must fill the body exactly; leftover bytes make the whole frame invalid rather
    // than being ignored.
    if (in.left() != 0) throw FrameError("bytes after the last value");
    return frame;
}

}  // namespace varnel::FrameFormat
