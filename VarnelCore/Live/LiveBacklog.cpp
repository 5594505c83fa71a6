#include "VarnelCore/Live/LiveBacklog.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <new>

#include "VarnelCore/Platform/HugePages.h"

namespace varnel {
namespace {

using Folder = LiveReport::Folder;
using File = LiveReport::File;
using Link = LiveReport::Link;

// One report in a chunk: this header, the kinds with bytes (an Int64 each, in
// kind order, as kindMask says: most folders hold one or two kinds), the big
// files, the hard-linked names, the child folders, the name bytes; the next
// report starts at the next multiple of 8.
struct Header {
    uint32_t folder;
    uint32_t nameBytes;
    uint32_t folderCount;
    uint32_t fileCount;
    uint32_t linkCount;
    uint8_t kindMask;
};
constexpr size_t backlogHeaderBytes = (sizeof(Header) + 7) & ~size_t(7);
static_assert(alignof(File) <= 8 && alignof(Link) <= 8 && alignof(Folder) <= 8);
static_assert(sizeof(File) % 8 == 0 && sizeof(Link) % 8 == 0, "the arrays after them stay 8-aligned");

size_t alignedUp(size_t bytes) { return (bytes + 7) & ~size_t(7); }

uint8_t kindMask(const std::array<int64_t, kindCount>& kinds) {
    uint8_t mask = 0;
    for (size_t k = 0; k < kindCount; ++k)
        if (kinds[k] != 0) mask |= uint8_t(1u << k);
    return mask;
}

}  // namespace

namespace {

// From the pool, whose pages are already faulted in when a scan gave some
// back; never back into it: a tree outlives its scan, whose end empties the
// pool, so pages given back later would stay mapped until the next scan.
LiveBacklog::Block chunkBlock(size_t bytes) { return LiveBacklog::Block(bytes, LiveBacklog::Block::Release::system); }

}  // namespace

size_t LiveBacklog::bytesFor(const LiveReport& report) {
    return alignedUp(backlogHeaderBytes + size_t(std::popcount(kindMask(report.kindBytes))) * sizeof(int64_t) +
                     report.files.size() * sizeof(File) + report.links.size() * sizeof(Link) +
                     report.folders.size() * sizeof(Folder) + report.names.size());
}

void LiveBacklog::makeRoom(size_t bytes) {
    if (chunks_.empty() || chunks_.back().block.size() - chunks_.back().used < bytes) {
        Chunk next;
        if (bytes <= chunkBytes && spare_.data()) {
            next.block = std::move(spare_);
        } else {
            // The first chunk (the root's record comes alone), a report larger
            // than a chunk, or a spare that is late: made here, under the lock.
            next.block = chunkBlock(std::max(bytes, chunkBytes));
        }
        // The full chunk stays until the next take hands it out with its
        // last reports: a reader may still be reading the ones it took.
        chunks_.push_back(std::move(next));
    }
}

void LiveBacklog::append(uint32_t folder, const LiveReport& report, size_t bytes) {
    Chunk& chunk = chunks_.back();
    uint8_t* at = chunk.block.data() + chunk.used;
    const uint8_t mask = kindMask(report.kindBytes);
    const Header header{folder,
                        uint32_t(report.names.size()),
                        uint32_t(report.folders.size()),
                        uint32_t(report.files.size()),
                        uint32_t(report.links.size()),
                        mask};
    std::memcpy(at, &header, sizeof header);
    uint8_t* out = at + backlogHeaderBytes;
    for (size_t k = 0; k < kindCount; ++k) {
        if (mask & (1u << k)) {
            std::memcpy(out, &report.kindBytes[k], sizeof(int64_t));
            out += sizeof(int64_t);
        }
    }
    if (!report.files.empty()) std::memcpy(out, report.files.data(), report.files.size() * sizeof(File));
    out += report.files.size() * sizeof(File);
    if (!report.links.empty()) std::memcpy(out, report.links.data(), report.links.size() * sizeof(Link));
    out += report.links.size() * sizeof(Link);
    if (!report.folders.empty()) std::memcpy(out, report.folders.data(), report.folders.size() * sizeof(Folder));
    out += report.folders.size() * sizeof(Folder);
    if (!report.names.empty()) std::memcpy(out, report.names.data(), report.names.size());
    chunk.used += bytes;
    ++pending_;
}

const uint8_t* LiveBacklog::decode(const uint8_t* at, uint32_t& folder, LiveReportView& view) {
    Header header;
    std::memcpy(&header, at, sizeof header);
    folder = header.folder;
    const uint8_t* in = at + backlogHeaderBytes;
    view.kindBytes.fill(0);
    for (size_t k = 0; k < kindCount; ++k) {
        if (header.kindMask & (1u << k)) {
            std::memcpy(&view.kindBytes[k], in, sizeof(int64_t));
            in += sizeof(int64_t);
        }
    }
    // Written by append from arrays of these very types, at 8-byte aligned offsets.
    view.files = {reinterpret_cast<const File*>(in), header.fileCount};
    in += header.fileCount * sizeof(File);
    view.links = {reinterpret_cast<const Link*>(in), header.linkCount};
    in += header.linkCount * sizeof(Link);
    view.folders = {reinterpret_cast<const Folder*>(in), header.folderCount};
    in += header.folderCount * sizeof(Folder);
    view.names = {in, header.nameBytes};
    in += header.nameBytes;
    return at + alignedUp(size_t(in - at));
}

LiveBacklog::Taken LiveBacklog::take() {
    Taken taken;
    taken.count_ = pending_;
    pending_ = 0;
    if (chunks_.empty()) return taken;
    for (size_t i = 0; i < chunks_.size(); ++i) {
        const uint8_t* data = chunks_[i].block.data();
        const size_t from = i == 0 ? taken_ : 0;
        if (from < chunks_[i].used) taken.ranges_.emplace_back(data + from, data + chunks_[i].used);
    }
    // The open chunk stays for further appends; the full ones go with the
    // reports and are released once those are stored.
    for (size_t i = 0; i + 1 < chunks_.size(); ++i) taken.blocks_.push_back(std::move(chunks_[i].block));
    chunks_.erase(chunks_.begin(), chunks_.end() - 1);
    taken_ = chunks_.back().used;
    return taken;
}

bool LiveBacklog::needsSpare() {
    if (spare_.data() || spareComing_ || chunks_.empty()) return false;
    const Chunk& open = chunks_.back();
    if (open.used < open.block.size() / 2) return false;
    spareComing_ = true;
    return true;
}

LiveBacklog::Block LiveBacklog::makeSpare() {
    Block block = chunkBlock(chunkBytes);
    // Fault the pages in here, outside the lock.
    for (size_t at = 0; at < block.size(); at += 4096) block.data()[at] = 0;
    return block;
}

void LiveBacklog::addSpare(Block spare) {
    spare_ = std::move(spare);
    spareComing_ = false;
}

}  // namespace varnel
