#pragma once
// What a walker thread tells the live tree about one folder it has read. Each
// walker thread owns one report and reuses it for every folder.

#include <algorithm>
#include <array>
#include <cstdint>
#include <vector>

#include "VarnelCore/Kinds/Kind.h"

namespace varnel {

struct LiveReport {
    static constexpr int64_t bigFile = 1 << 20;  // files of at least 1 MiB are kept one by one

    struct Folder {
        uint32_t start;
        uint16_t length;
    };
    struct File {
        uint32_t start;
        uint16_t length;
        int64_t bytes;
        uint8_t kind;
    };

    // A name of a file with more than one name. Its bytes count once over
    // all of the file's names, as the index counts them: the live tree gives
    // each name bytes / links and the remainder to the name of the lowest
    // walk id seen (the lowest node id in the index). So a small one adds
    // nothing to `kindBytes`, and a big one's entry in `files` carries the
    // whole bytes, which the live tree replaces by its share.
    struct Link {
        static constexpr uint32_t noFile = 0xFFFFFFFF;
        uint64_t fileID;
        uint64_t walkID;
        int64_t bytes;   // the file's allocated bytes
        uint32_t links;  // its link count when listed, at least 2
        uint32_t file;   // its entry in `files` when it is big, else noFile
        uint8_t kind;
    };

    std::vector<uint8_t> names;
    std::vector<Folder> folders;  // child folders the walk enters, in queue order
    std::vector<File> files;      // big files
    std::vector<Link> links;      // files with more than one name, big or not
    std::array<int64_t, kindCount> kindBytes{};  // every other entry, by Kind raw value

    void reset() {
        names.clear();
        folders.clear();
        files.clear();
        links.clear();
        kindBytes.fill(0);
    }
    void addFolder(const uint8_t* name, size_t length) {
        folders.push_back({append(name, length), uint16_t(std::min<size_t>(length, 65535))});
    }
    void addFile(const uint8_t* name, size_t length, int64_t bytes, uint8_t kind) {
        files.push_back({append(name, length), uint16_t(std::min<size_t>(length, 65535)), bytes, kind});
    }
    // A name of a file with `links` names (2 or more); a big one was just added with addFile.
    void addLink(uint64_t fileID, uint64_t walkID, int64_t bytes, uint32_t links, uint8_t kind, bool big) {
        this->links.push_back({fileID, walkID, bytes, links, big ? uint32_t(files.size() - 1) : Link::noFile, kind});
    }

private:
    uint32_t append(const uint8_t* name, size_t length) {
        auto start = uint32_t(names.size());
        names.insert(names.end(), name, name + std::min<size_t>(length, 65535));
        return start;
    }
};

// What the walker needs of the live tree. `record` is called once per folder
// read, from any walker thread; the implementation takes its own lock for the
// call. Returns the live id given to the report's first child folder; the
// others follow consecutively.
class LiveRecorder {
public:
    virtual ~LiveRecorder() = default;
    virtual uint32_t record(uint32_t folder, const LiveReport& report) = 0;
    // The walk has ended: keep the last picture until the index replaces it.
    virtual void freeze() {}
};

}  // namespace varnel
