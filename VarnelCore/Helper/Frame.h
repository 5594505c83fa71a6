#pragma once
// The messages that cross the helper's socket, one frame each:
//
//   u32 body length (little-endian), then the body:
//   u8 kind (1 call, 2 reply)   u64 serial   u8 method   u32 value count
//   values, each: u8 type, then
//     1 integer   i64
//     2 bytes     u32 length, the bytes
//     3 string    u32 length, the bytes (raw: a path is not rebuilt from text)
//     4 strings   u32 count, then each as a string without its type byte
//
// All numbers little-endian. Every method has one fixed list of value types
// for its call and one for its reply (signature()); a frame whose values do
// not match it exactly, that is longer or shorter than its own contents say,
// or whose body is longer than maxBody, is refused with FrameError. The
// method number is this format's own; the selector texts name the methods in
// logs and never travel.
//
// Stateless: every function may run on any thread.

#include <algorithm>
#include <cstdint>
#include <exception>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace varnel {

enum class Method : uint8_t {
    identity = 1,
    deleteItems = 2,
    deleteProgress = 3,
    scan = 4,
    scanProgress = 5,
    stopScan = 6,
    quit = 7,
    receive = 8,         // ScanSink: the application's end
    finish = 9,          // ScanSink
    deleteResults = 10,  // HelperProtocol, after deleteItems
};

enum class ValueType : uint8_t { integer = 1, bytes = 2, string = 3, strings = 4 };

// Bytes lent to a frame instead of copied into it: a spill chunk on its way
// out, which goes on the wire as a bytes value and must outlive the send, or
// one just read, which decode lends from the body when asked to.
struct BorrowedBytes {
    std::span<const uint8_t> bytes;
    bool operator==(const BorrowedBytes& other) const {
        return std::equal(bytes.begin(), bytes.end(), other.bytes.begin(), other.bytes.end());
    }
};

using Value = std::variant<int64_t, std::vector<uint8_t>, std::string, std::vector<std::string>, BorrowedBytes>;

struct Frame {
    enum class Kind : uint8_t { call = 1, reply = 2 };
    Kind kind = Kind::call;
    uint64_t serial = 0;
    Method method = Method::identity;
    std::vector<Value> values;

    bool operator==(const Frame&) const = default;
};

// A frame that breaks the format. `reason` is a lower-case fragment.
class FrameError : public std::exception {
public:
    explicit FrameError(std::string reason) : reason_(std::move(reason)) {}
    const std::string& reason() const { return reason_; }
    const char* what() const noexcept override { return reason_.c_str(); }

private:
    std::string reason_;
};

namespace FrameFormat {

inline constexpr size_t headerSize = 4;
// Above the largest spill chunk a walker thread can send (65,536 entries with
// names of 255 bytes each come to about 19.3 MiB), with room for the frame's
// own fields.
inline constexpr uint32_t maxBody = 20u << 20;

// The selector text of a method, as the protocol declares it.
std::string_view selector(Method method);
// The value types a call or reply of `method` carries, in order.
std::span<const ValueType> signature(Method method, Frame::Kind kind);

// The whole frame, header included. Throws FrameError when the values do not
// match the method's signature or the body would pass maxBody.
std::vector<uint8_t> encode(const Frame& frame);

// The same bytes as pieces to write in order, without copying the frame's
// long byte and string values: a piece either lies in `fields` or points
// into `frame`, which must outlive it unchanged. A spill chunk goes out as
// it is, not copied into a frame first.
struct Scattered {
    struct Piece {
        const uint8_t* data = nullptr;  // null: `offset` into fields
        size_t offset = 0;
        size_t size = 0;
    };
    std::vector<uint8_t> fields;
    std::vector<Piece> pieces;

    const uint8_t* start(const Piece& piece) const { return piece.data ? piece.data : fields.data() + piece.offset; }
};
Scattered scatter(const Frame& frame);

// The body length a header announces. Throws FrameError above maxBody.
uint32_t bodyLength(std::span<const uint8_t, headerSize> header);

// How decode gives a bytes value: copied into the frame, or lent as
// BorrowedBytes into `body`, which must then outlive the frame unchanged.
enum class Bytes { copied, lent };

// Reads one body (without its header). Throws FrameError for any breach;
// never reads outside `body`.
Frame decode(std::span<const uint8_t> body, Bytes bytes = Bytes::copied);

// The room a body and the frame decoded from it take, without decoding it:
// each byte of a value counted once (in the body, or in its copy once the
// body is let go) and each item of a list as the string object it becomes.
// A list of short strings takes several times its bytes once decoded: a
// reader that bounds what its peers make it hold counts this before it
// decodes. Throws FrameError where decode would.
size_t decodedSize(std::span<const uint8_t> body);

}  // namespace FrameFormat
}  // namespace varnel
