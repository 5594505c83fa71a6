#include "VarnelCore/Live/LiveTree.h"

#include <algorithm>

#include "VarnelCore/Platform/Text.h"

namespace varnel {
namespace {

constexpr uint32_t lostFolders = LiveLedger::lostFolders;

// Bytes in 4 KiB units, rounded up, at most 2^32 - 1.
uint32_t blocks(int64_t bytes) {
    if (bytes <= 0) return 0;
    uint64_t units = (uint64_t(bytes) + uint64_t(LiveStorage::blockSize) - 1) / uint64_t(LiveStorage::blockSize);
    return uint32_t(std::min<uint64_t>(units, 0xFFFFFFFF));
}

// Kinds out of range only ever come from a damaged report; they count as other.
size_t kindIndex(uint8_t kind) { return kind < kindCount ? kind : 0; }

// Largest first; equal sizes by lower id, which is recording order: child
// folders in queue order, then big files (file ids lie above folder ids).
bool largerFirst(const std::pair<int64_t, uint32_t>& a, const std::pair<int64_t, uint32_t>& b) {
    return a.first != b.first ? a.first > b.first : a.second < b.second;
}

}  // namespace

LiveStorage::LiveStorage(Limits limits) : ledger_(limits) { appendFolder(noFolder, 0, 0); }

void LiveStorage::appendFolder(uint32_t parentId, uint32_t start, uint16_t length) {
    parent.push_back(parentId);
    nameStart.push_back(start);
    nameLength.push_back(length);
    total.push_back(0);
    shown.push_back(0);
    remaining.push_back(1);
    finished.push_back(0);
    read.push_back(0);
    kindBlocks.append(kindCount, 0);
    firstFolder.push_back(0);
    folderCount.push_back(0);
    firstFile.push_back(0);
    fileCount.push_back(0);
    childStart.push_back(0);
    childCount.push_back(0);
}

void LiveStorage::addBlocks(uint32_t folder, uint8_t kind, int64_t bytes) {
    kindBlocks[size_t(folder) * kindCount + kindIndex(kind)] += blocks(bytes);  // wraps by design
}

uint32_t LiveStorage::record(uint32_t pos, const LiveReportView& report) {
    using Target = LiveLedger::Decision::Target;
    const auto decision = ledger_.decide(pos, report.folders.size(), report.names.size(), report.files.size());
    if (decision.target == Target::none) return decision.first;
    const uint32_t into = decision.folder;

    int64_t own = 0;
    for (uint8_t kind = 0; kind < kindCount; ++kind) {
        addBlocks(into, kind, report.kindBytes[kind]);
        own += report.kindBytes[kind];
    }

    // Names of files with several names carry their share; a big one's file
    // row, if it gets one, is the report's first rows in order.
    auto& bytesOf = fileScratch_;
    bytesOf.resize(report.files.size());
    for (size_t i = 0; i < report.files.size(); ++i) bytesOf[i] = report.files[i].bytes;
    const uint32_t firstFileRow = fileRows();
    for (const auto& link : report.links) {
        const bool big = link.file < report.files.size();
        const bool hasRow = big && decision.target == Target::row && link.file < decision.files;
        const int64_t bytes = share(link, into, hasRow ? firstFileRow + link.file : noFile);
        if (big) {
            bytesOf[link.file] = bytes;
        } else {
            addBlocks(into, link.kind, bytes);
            own += bytes;
        }
    }

    if (decision.target == Target::folded) {
        // A folder that got no row: its bytes become its nearest kept
        // ancestor's own bytes, and that ancestor waits for its child folders
        // as it waited for it. So the ancestor finishes exactly when its whole
        // subtree is recorded, with the exact total; only the breakdown below
        // it is missing.
        for (size_t i = 0; i < report.files.size(); ++i) {
            addBlocks(into, report.files[i].kind, bytesOf[i]);
            own += bytesOf[i];
        }
        total[into] += own;
    } else {
        const uint32_t top = folderRows();
        const uint32_t base = uint32_t(names.size());
        if (decision.names) names.append(report.names.data(), report.names.size());
        if (decision.rows) {
            for (const auto& folder : report.folders) appendFolder(pos, base + folder.start, folder.length);
        }
        read[pos] = 1;
        firstFolder[pos] = top;
        folderCount[pos] = decision.rows ? uint32_t(report.folders.size()) : 0;
        firstFile[pos] = fileRows();
        fileCount[pos] = decision.files;
        for (size_t i = 0; i < report.files.size(); ++i) {
            const auto& file = report.files[i];
            // A big file without room for its row still counts, as its folder's own bytes.
            if (i < decision.files) {
                fileParent.push_back(pos);
                fileNameStart.push_back(base + file.start);
                fileNameLength.push_back(file.length);
                fileBytes.push_back(bytesOf[i]);
                fileKind.push_back(file.kind);
            }
            addBlocks(pos, file.kind, bytesOf[i]);
            own += bytesOf[i];
        }
        total[pos] += own;
    }

    remaining[into] += int32_t(decision.waitFor) - 1;
    if (remaining[into] == 0) finish(into);
    return decision.first;
}

int64_t LiveStorage::share(const LiveReport::Link& link, uint32_t folder, uint32_t fileRow) {
    auto [found, fresh] = shared_.try_emplace(link.fileID);
    Shared& file = found->second;
    if (fresh) {
        file = {std::max<int64_t>(0, link.bytes), std::max<uint32_t>(2, link.links), 0, link.walkID, folder,
                fileRow};
    }
    // More names than the file had when first listed: it is counted whole already.
    if (++file.seen > file.links) return 0;
    const int64_t each = file.bytes / file.links, rest = file.bytes % file.links;
    if (fresh) return each + rest;
    if (rest == 0 || link.walkID > file.lowest) return each;
    // A name that another thread found later but that will have the lower
    // node id: the remainder moves to it, as the index will have it.
    adjustOwn(file.restFolder, file.restFile, -rest);
    file.lowest = link.walkID;
    file.restFolder = folder;
    file.restFile = fileRow;
    return each + rest;
}

void LiveStorage::adjustOwn(uint32_t folder, uint32_t fileRow, int64_t delta) {
    if (fileRow != noFile) fileBytes[fileRow] += delta;
    total[folder] += delta;
    if (!finished[folder]) return;  // its own bytes only: no size above it includes them yet
    // A finished folder's size is in every ancestor's: in the totals of the
    // finished ones, in the finished parts (shown) of all. Child lists keep
    // their order; a remainder is a few bytes.
    shown[folder] += delta;
    for (uint32_t at = parent[folder]; at != noFolder; at = parent[at]) {
        if (finished[at]) total[at] += delta;
        shown[at] += delta;
    }
}

// Finishes `b` and climbs: a parent whose last unfinished child this was
// finishes in turn. Iterative, since trees can be deep.
void LiveStorage::finish(uint32_t b) {
    for (;;) {
        auto& list = sortScratch_;
        list.clear();
        int64_t subtree = total[b];
        for (uint32_t i = 0; i < folderCount[b]; ++i) {
            const uint32_t child = firstFolder[b] + i;
            subtree += total[child];  // finished, so its whole subtree
            list.emplace_back(total[child], child);
        }
        for (uint32_t i = 0; i < fileCount[b]; ++i) {
            const uint32_t index = firstFile[b] + i;
            list.emplace_back(fileBytes[index], fileBit | index);
        }
        if (list.size() > 1) std::sort(list.begin(), list.end(), largerFirst);
        childStart[b] = uint32_t(children.size());
        childCount[b] = uint32_t(list.size());
        for (const auto& entry : list) children.push_back(entry.second);

        total[b] = subtree;
        finished[b] = 1;
        const int64_t gained = subtree - shown[b];
        shown[b] = subtree;
        for (uint32_t at = parent[b]; at != noFolder && !finished[at]; at = parent[at]) shown[at] += gained;

        const uint32_t up = parent[b];
        if (up == noFolder) return;
        for (size_t k = 0; k < kindCount; ++k) kindBlocks[size_t(up) * kindCount + k] += kindBlocks[size_t(b) * kindCount + k];
        if (--remaining[up] != 0) return;
        b = up;
    }
}

int64_t LiveStorage::size(uint32_t id) const {
    if (isFileRow(id)) return fileBytes[id & ~fileBit];
    if (isFolderRow(id)) return finished[id] ? total[id] : shown[id];
    return 0;
}

MapSlot LiveStorage::slot(uint32_t id) const {
    if (isFileRow(id)) {
        const uint8_t kind = fileKind[id & ~fileBit];
        return kind < kindCount ? static_cast<MapSlot>(kind) : MapSlot::other;
    }
    if (!isFolderRow(id)) return MapSlot::other;
    uint32_t counts[kindCount];
    kindBlocks.copy(size_t(id) * kindCount, kindCount, counts);
    size_t best = 0;
    for (size_t k = 1; k < kindCount; ++k)
        if (counts[k] > counts[best]) best = k;
    return static_cast<MapSlot>(best);
}

std::string LiveStorage::name(uint32_t id) const {
    uint64_t start = 0, length = 0;
    if (isFileRow(id)) {
        start = fileNameStart[id & ~fileBit];
        length = fileNameLength[id & ~fileBit];
    } else if (isFolderRow(id)) {
        start = nameStart[id];
        length = nameLength[id];
    }
    start = std::min<uint64_t>(start, names.size());
    length = std::min<uint64_t>(length, names.size() - start);
    std::string bytes(length, '\0');
    names.copy(start, length, reinterpret_cast<uint8_t*>(bytes.data()));
    return Text::repairedUTF8(bytes);
}

std::vector<LiveRow> LiveStorage::rows(uint32_t folder) const {
    if (!isFolderRow(folder) || !read[folder]) return {};
    std::vector<LiveRow> out;
    out.reserve(size_t(folderCount[folder]) + fileCount[folder]);
    for (uint32_t i = 0; i < folderCount[folder]; ++i) {
        const uint32_t child = firstFolder[folder] + i;
        LiveRow row{child, name(child), std::nullopt, true, LiveStatus::waiting, slot(child)};
        if (finished[child]) {
            row.bytes = total[child];
            row.status = LiveStatus::done;
        } else if (read[child]) {
            row.bytes = shown[child] + total[child];  // finished parts plus its own direct bytes
            row.status = LiveStatus::scanning;
        }
        out.push_back(std::move(row));
    }
    for (uint32_t i = 0; i < fileCount[folder]; ++i) {
        const uint32_t id = fileBit | (firstFile[folder] + i);
        out.push_back({id, name(id), fileBytes[id & ~fileBit], false, LiveStatus::done, slot(id)});
    }
    std::stable_sort(out.begin(), out.end(),
                     [](const LiveRow& a, const LiveRow& b) { return a.bytes.value_or(-1) > b.bytes.value_or(-1); });
    return out;
}

std::vector<uint32_t> LiveStorage::visibleChildren(uint32_t id) const {
    if (!isFolderRow(id)) return {};
    if (finished[id]) {
        std::vector<uint32_t> out(childCount[id]);
        children.copy(childStart[id], out.size(), out.data());
        return out;
    }
    std::vector<std::pair<int64_t, uint32_t>> list;
    for (uint32_t i = 0; i < folderCount[id]; ++i) {
        const uint32_t child = firstFolder[id] + i;
        if (int64_t bytes = size(child); bytes > 0) list.emplace_back(bytes, child);
    }
    std::sort(list.begin(), list.end(), largerFirst);
    std::vector<uint32_t> out;
    out.reserve(list.size());
    for (const auto& entry : list) out.push_back(entry.second);
    return out;
}

LiveTree::LiveTree(std::string rootName, std::string rootDisplayPath, int64_t used, int64_t macOSBytes,
                   LiveStorage::Limits limits)
    : rootName(std::move(rootName)),
      rootDisplayPath(std::move(rootDisplayPath)),
      used(used),
      macOSBytes(macOSBytes),
      state_(limits),
      limits_(limits),
      ledger_(limits) {}

uint32_t LiveTree::record(uint32_t folder, const LiveReport& report) {
    const size_t bytes = LiveBacklog::bytesFor(report);
    uint32_t first = lostFolders;
    bool makeSpare = false;
    {
        std::lock_guard lock(recordMutex_);
        if (refused_) return lostFolders;
        // Room first: a failure must not leave this ledger a step ahead of the storage's.
        incoming_.makeRoom(bytes);
        const auto decision =
            ledger_.decide(folder, report.folders.size(), report.names.size(), report.files.size());
        // A dropped report changed nothing in the ledger, so the storage's
        // ledger need not see it to stay in step.
        if (decision.target != LiveLedger::Decision::Target::none) incoming_.append(folder, report, bytes);
        makeSpare = incoming_.needsSpare();
        first = decision.first;
    }
    if (makeSpare) {
        LiveBacklog::Block spare = LiveBacklog::makeSpare();
        std::lock_guard lock(recordMutex_);
        incoming_.addSpare(std::move(spare));
    }
    return first;
}

void LiveTree::catchUp() const {
    LiveBacklog::Taken taken;
    {
        std::lock_guard lock(recordMutex_);
        taken = incoming_.take();
    }
    taken.forEach([&](uint32_t folder, const LiveReportView& report) { state_.storage.record(folder, report); });
}

void LiveTree::freeze() {
    std::lock_guard lock(mutex_);
    if (state_.closed) return;
    state_.closed = true;
    std::lock_guard refuse(recordMutex_);
    refused_ = true;
}

std::vector<LiveRow> LiveTree::rows(uint32_t folder) const {
    std::lock_guard lock(mutex_);
    if (state_.closed) return {};
    catchUp();
    return state_.storage.rows(folder);
}

int64_t LiveTree::rootBytes() const {
    std::lock_guard lock(mutex_);
    if (state_.closed) return 0;
    catchUp();
    const auto& storage = state_.storage;
    return storage.finished[0] ? storage.total[0] : storage.shown[0] + storage.total[0];
}

bool LiveTree::isFinished() const {
    std::lock_guard lock(mutex_);
    if (state_.closed) return true;
    catchUp();
    return state_.storage.finished[0];
}

LiveSnapshot LiveTree::snapshot(uint32_t folder, double smallestShare, double nestingShare) {
    std::lock_guard lock(mutex_);
    if (state_.closed) {
        if (!state_.frozen) {
            catchUp();
            const auto& last = state_.last;
            state_.frozen = state_.snapshot(last.folder, last.smallestShare, last.nestingShare, *this);
            state_.storage = LiveStorage(limits_);
        }
        return *state_.frozen;
    }
    catchUp();
    state_.last = {folder, smallestShare, nestingShare};
    return state_.snapshot(folder, smallestShare, nestingShare, *this);
}

}  // namespace varnel
