#include "VarnelCore/Live/LiveBacklog.h"

#include <cstring>
#include <new>

namespace varnel {
namespace {

using Folder = LiveReport::Folder;
using File = LiveReport::File;

// The block's parts after the entry: files (8-byte aligned, like the entry),
// then folders (4-byte aligned), then names.
size_t filesAt(size_t entrySize) { return entrySize; }
size_t foldersAt(size_t entrySize, size_t files) { return filesAt(entrySize) + files * sizeof(File); }
size_t namesAt(size_t entrySize, size_t files, size_t folders) {
    return foldersAt(entrySize, files) + folders * sizeof(Folder);
}

static_assert(alignof(File) <= 8 && alignof(Folder) <= alignof(File));

}  // namespace

LiveReportView LiveBacklog::Entry::view() const {
    const auto* block = reinterpret_cast<const uint8_t*>(this);
    constexpr size_t size = sizeof(Entry);
    static_assert(size % alignof(File) == 0);
    LiveReportView view;
    view.files = {reinterpret_cast<const File*>(block + filesAt(size)), fileCount_};
    view.folders = {reinterpret_cast<const Folder*>(block + foldersAt(size, fileCount_)), folderCount_};
    view.names = {block + namesAt(size, fileCount_, folderCount_), nameBytes_};
    view.kindBytes = &kindBytes_;
    return view;
}

void LiveBacklog::Release::operator()(Entry* entry) const noexcept {
    entry->~Entry();
    ::operator delete(static_cast<void*>(entry));
}

LiveBacklog::Owned LiveBacklog::copy(uint32_t folder, const LiveReport& report) {
    const size_t files = report.files.size(), folders = report.folders.size(), names = report.names.size();
    const size_t bytes = namesAt(sizeof(Entry), files, folders) + names;
    auto* block = static_cast<uint8_t*>(::operator new(bytes));
    Owned entry(new (block) Entry);
    entry->folder_ = folder;
    entry->nameBytes_ = uint32_t(names);  // below 4 GiB: the report keeps 32-bit offsets into them
    entry->folderCount_ = uint32_t(folders);
    entry->fileCount_ = uint32_t(files);
    entry->kindBytes_ = report.kindBytes;
    if (files) std::memcpy(block + filesAt(sizeof(Entry)), report.files.data(), files * sizeof(File));
    if (folders) std::memcpy(block + foldersAt(sizeof(Entry), files), report.folders.data(), folders * sizeof(Folder));
    if (names) std::memcpy(block + namesAt(sizeof(Entry), files, folders), report.names.data(), names);
    return entry;
}

LiveBacklog::~LiveBacklog() {
    for (size_t i = 0; i < entries_.size(); ++i) Release()(entries_[i]);
}

}  // namespace varnel
