// Plays a faulty or hostile helper against a receiver: a few chunks, then a
// result, then finish. Half of the inputs are taken as raw bytes (chunks and
// an encoded result as they arrive), half as a description from which
// chunks and a result are made, so that well-formed but inconsistent ones
// (parents naming files or missing entries, cycles, wrong counts, duplicate
// or unasked thread numbers, links past a part) reach the checks behind the
// decoding. Whatever comes, the receiver answers with a code or a typed
// error and leaves no scratch folder behind.

#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

#include "VarnelCore/Index/IndexError.h"
#include "VarnelCore/Index/PartSpill.h"
#include "VarnelCore/Scan/ScanError.h"
#include "VarnelCore/Scan/StreamedScanReceiver.h"

namespace {

using namespace varnel;

volatile uint64_t sink;

const std::string& folder() {
    static const std::string path = [] {
        const char* root = std::getenv("VARNEL_TEST_TMP");
        return std::string(root != nullptr && *root != '\0' ? root : "/tmp");
    }();
    return path;
}

class Reader {
public:
    Reader(const uint8_t* data, size_t size) : at_(data), end_(data + size) {}
    uint8_t byte() { return at_ < end_ ? *at_++ : 0; }
    uint16_t word() { return uint16_t(byte() | (byte() << 8)); }
    std::span<const uint8_t> take(size_t count) {
        count = std::min(count, size_t(end_ - at_));
        std::span<const uint8_t> bytes(at_, count);
        at_ += count;
        return bytes;
    }
    std::span<const uint8_t> rest() { return take(size_t(end_ - at_)); }

private:
    const uint8_t* at_;
    const uint8_t* end_;
};

// A chunk of a few entries whose parents, flags and kinds the input chooses.
std::vector<uint8_t> madeChunk(Reader& in) {
    PartSpill spill("/nonexistent/never-written");
    std::vector<uint8_t> bytes(8, 0);
    spill.forward = [&bytes](std::span<const uint8_t> chunk) {
        bytes.assign(chunk.begin(), chunk.end());
        return 0;
    };
    const int entries = in.byte() % 8;
    for (int i = 0; i < entries; ++i) {
        const uint8_t pick = in.byte();
        const uint64_t parent = pick % 5 == 0 ? rootWalkID : walkID(pick % 3, in.byte() % 8);
        const uint8_t name[3] = {'a', 'b', 'c'};
        spill.record(parent, name, uint16_t(in.byte() % 4), in.byte(), uint8_t(in.byte() % 7), in.byte(), 0, 0, 0);
    }
    spill.finish();
    return bytes;
}

StreamedResult madeResult(Reader& in) {
    StreamedResult result;
    const uint8_t flags = in.byte();
    if (flags & 0x10) result.rootFailure = 13;
    if (flags & 0x20) result.failure = 28;
    if (flags & 0x40) result.cancelled = true;
    if (flags & 0x80) result.notAFolder = true;
    const int parts = flags % 5;
    for (int p = 0; p < parts; ++p) {
        StreamedPart part;
        part.thread = int8_t(in.byte()) % 6;
        part.count = in.byte() % 10;
        for (int k = in.byte() % 3; k > 0; --k) {
            part.hardLinkLocals.push_back(in.byte() % 10);
            part.hardLinkIDs.push_back(in.byte() % 3);
        }
        for (int k = in.byte() % 3; k > 0; --k) {
            part.fullCloneLocals.push_back(in.byte() % 10);
            part.fullCloneIDs.push_back(in.byte() % 3);
        }
        for (int k = in.byte() % 3; k > 0; --k) {
            part.partialCloneLocals.push_back(in.byte() % 10);
            part.partialCloneIDs.push_back(in.byte() % 3);
        }
        for (int k = in.byte() % 3; k > 0; --k) {
            const uint8_t pick = in.byte();
            part.unreadableNodes.push_back(pick % 4 == 0 ? rootWalkID : walkID(pick % 3, in.byte() % 10));
            part.unreadablePaths.push_back(pick & 0x80 ? "/b" : "/a");
            part.unreadableCodes.push_back(int8_t(in.byte()));
        }
        result.parts.push_back(std::move(part));
    }
    for (int k = in.byte() % 3; k > 0; --k) {
        result.privateSizeIDs.push_back(in.byte() % 3);
        result.privateSizes.push_back(int8_t(in.byte()));
    }
    return result;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Reader in(data, size);
    const uint8_t head = in.byte();
    const bool made = head & 0x80;
    const std::string index = folder() + "/varnel-fuzz-stream-" + std::to_string(::getpid()) + ".varnel";

    StreamedScanReceiver receiver(ScanRequest{folder(), head & 0x07, {}, ""}, index);
    uint64_t sum = 0;
    for (int chunks = (head >> 3) & 0x07; chunks > 0; --chunks) {
        const int64_t thread = int8_t(in.byte());
        if (made) {
            sum += uint64_t(receiver.receive(thread % 4, madeChunk(in)));
        } else {
            sum += uint64_t(receiver.receive(thread, in.take(in.word())));
        }
    }
    const std::string scratch = receiver.spillFolder();
    try {
        std::vector<uint8_t> result;
        if (made) {
            result = madeResult(in).encode();
        } else {
            const std::span<const uint8_t> rest = in.rest();
            result.assign(rest.begin(), rest.end());
        }
        auto built = receiver.finish(result);
        for (int64_t node = 0; node < built->count(); ++node) sum += uint64_t(built->totalSize()[node]);
    } catch (const IndexError&) {
    } catch (const ScanError&) {
    }
    ::unlink(index.c_str());
    if (std::filesystem::exists(scratch)) std::abort();
    sink = sum;
    return 0;
}
