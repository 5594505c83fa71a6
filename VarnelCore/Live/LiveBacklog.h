#pragma once
// Folder reports that walker threads have recorded and the live tree has not
// stored yet, in recording order. A report is copied, under the tree's short
// recording lock, into the open chunk: a bump of an offset and one copy of a
// few dozen bytes, no allocation. Whoever next reads the tree takes what was
// appended since the last read and stores it, so the work of storing (rows,
// names, finishing folders, sorting child lists) is done by readers, off the
// walk.
//
// Chunks are 2 MiB blocks of huge pages, so a million folders cost a few
// page faults, not thousands (on virtual machines a fault can cost tens of
// microseconds). A fresh chunk's fault would stall every walker behind the
// lock, so once the open chunk is half full one recording thread is asked to
// make the next chunk outside the lock (`needsSpare`, `makeSpare`,
// `addSpare`).
//
// Threading: a LiveBacklog is guarded by its owner's lock, except that the
// reports handed out by `take` are read after the lock is released: they lie
// in bytes that appends never touch again, and they stay mapped until the
// Taken value is gone (the owner's readers are serialized, and only `take`
// moves chunks out).

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "VarnelCore/Kinds/Kind.h"
#include "VarnelCore/Platform/HugePages.h"
#include "VarnelCore/Walk/LiveReport.h"

namespace varnel {

// A report as the storage reads it: from a LiveReport or from a copy in the backlog.
struct LiveReportView {
    std::span<const uint8_t> names;
    std::span<const LiveReport::Folder> folders;
    std::span<const LiveReport::File> files;
    std::span<const LiveReport::Link> links;
    std::array<int64_t, kindCount> kindBytes{};

    LiveReportView() = default;
    LiveReportView(const LiveReport& report)  // NOLINT: a report is a view of itself
        : names(report.names),
          folders(report.folders),
          files(report.files),
          links(report.links),
          kindBytes(report.kindBytes) {}
};

class LiveBacklog {
public:
    static constexpr size_t chunkBytes = size_t(2) << 20;

    // Chunks are huge pages, given back to the system when released: a tree
    // outlives its scan, whose end empties the pool.
    using Block = PageBlock;

    // Reports handed out by `take`, in recording order; the chunks that were
    // filled up go with them and are released with them.
    class Taken {
    public:
        template <class Visit>  // visit(uint32_t folder, const LiveReportView&)
        void forEach(Visit&& visit) const {
            for (const auto& range : ranges_) {
                for (const uint8_t* at = range.first; at < range.second;) {
                    uint32_t folder = 0;
                    LiveReportView view;
                    at = decode(at, folder, view);
                    visit(folder, view);
                }
            }
        }
        size_t count() const { return count_; }

    private:
        friend class LiveBacklog;
        std::vector<std::pair<const uint8_t*, const uint8_t*>> ranges_;
        std::vector<Block> blocks_;
        size_t count_ = 0;
    };

    // The bytes `append` needs for this report; any thread, no lock.
    static size_t bytesFor(const LiveReport& report);
    // Makes room for `bytes` (from bytesFor) in the open chunk: the only
    // step that may fail (bad_alloc), so it comes before anything is decided.
    void makeRoom(size_t bytes);
    // Copies the report of `folder` into the room just made; never fails.
    void append(uint32_t folder, const LiveReport& report, size_t bytes);
    // Everything appended since the last take.
    Taken take();
    size_t pending() const { return pending_; }

    // True once per chunk, for the caller that must then make the next one
    // (makeSpare, no lock) and hand it back (addSpare).
    bool needsSpare();
    static Block makeSpare();
    void addSpare(Block spare);

private:
    struct Chunk {
        Block block;
        size_t used = 0;
    };
    std::vector<Chunk> chunks_;  // the last is open; the others are full
    size_t taken_ = 0;           // bytes of chunks_[0] already handed out
    size_t pending_ = 0;         // reports appended and not taken
    Block spare_;
    bool spareComing_ = false;

    static const uint8_t* decode(const uint8_t* at, uint32_t& folder, LiveReportView& view);
};

}  // namespace varnel
