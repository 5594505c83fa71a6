#pragma once
// Folder reports that walker threads have recorded and the live tree has not
// stored yet, in recording order. A walker copies its report into one block
// of its own (no lock: the report is its own and the block is new) and the
// tree appends the block to its backlog under a short lock; whoever next
// reads the tree stores the backlog, so the work of storing (rows, names,
// finishing folders, sorting child lists) is done by readers, off the walk.
//
// Threading: a LiveBacklog is a plain value guarded by its owner's lock;
// `copy` may run on any thread without one.

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

#include "VarnelCore/Kinds/Kind.h"
#include "VarnelCore/Live/LiveColumn.h"
#include "VarnelCore/Walk/LiveReport.h"

namespace varnel {

// A report as the storage reads it: from a LiveReport or from a copy in the backlog.
struct LiveReportView {
    std::span<const uint8_t> names;
    std::span<const LiveReport::Folder> folders;
    std::span<const LiveReport::File> files;
    const std::array<int64_t, kindCount>* kindBytes = nullptr;

    LiveReportView() = default;
    LiveReportView(const LiveReport& report)  // NOLINT: a report is a view of itself
        : names(report.names), folders(report.folders), files(report.files), kindBytes(&report.kindBytes) {}
};

class LiveBacklog {
public:
    // One recorded report, copied whole into one block.
    class Entry {
    public:
        uint32_t folder() const { return folder_; }
        LiveReportView view() const;

    private:
        friend class LiveBacklog;
        Entry() = default;
        uint32_t folder_ = 0;
        uint32_t nameBytes_ = 0;
        uint32_t folderCount_ = 0;
        uint32_t fileCount_ = 0;
        std::array<int64_t, kindCount> kindBytes_{};
        // Then the files, the folders and the name bytes, in one block.
    };
    struct Release {
        void operator()(Entry* entry) const noexcept;
    };
    using Owned = std::unique_ptr<Entry, Release>;

    // The report of `folder`, copied; any thread, no lock.
    static Owned copy(uint32_t folder, const LiveReport& report);

    LiveBacklog() = default;
    LiveBacklog(LiveBacklog&& other) noexcept { entries_.swap(other.entries_); }
    LiveBacklog& operator=(LiveBacklog&& other) noexcept {
        LiveBacklog moved(std::move(other));
        entries_.swap(moved.entries_);
        return *this;
    }
    LiveBacklog(const LiveBacklog&) = delete;
    LiveBacklog& operator=(const LiveBacklog&) = delete;
    ~LiveBacklog();

    void push(Owned entry) { entries_.push_back(entry.release()); }
    size_t size() const { return entries_.size(); }
    bool empty() const { return entries_.empty(); }
    const Entry& operator[](size_t i) const { return *entries_[i]; }

private:
    LiveColumn<Entry*> entries_;  // owned; the column never moves what it holds, so appending never copies
};

}  // namespace varnel
