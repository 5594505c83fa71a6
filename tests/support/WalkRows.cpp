/*
 * Produces two maps with full paths as keys, so a test can compare what a walk recorded with what
 * the file system holds. One is rebuilt from the spill files by joining each row's name to those
 * of its parents; the other comes from a recursive listing that stays on the root's device. Keys
 * in both begin with the root string as passed in, so both calls need the same spelling of it.
 */
#include "support/WalkRows.h"

#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <functional>

#include "VarnelCore/Index/SpillFile.h"
#include "VarnelCore/Kinds/Kind.h"
#include "VarnelCore/Platform/AttributeReader.h"

namespace varnel::test {

std::map<std::string, Row> readRows(const std::vector<IndexPart>& parts, const std::string& root) {
    std::map<uint64_t, Row> byID;
    for (size_t p = 0; p < parts.size(); ++p) {
        // Ids are built from the part's position in the vector, so parts must arrive in thread
        // order for parent ids to find their rows.
        EXPECT_EQ(parts[p].thread, int64_t(p));
        SpillFile file(parts[p].spill.path());
        // Counts on across the chunks of a part: after a chunk of 3 rows, the next chunk starts at
        // local number 3.
        int64_t local = 0;
        for (const auto& chunk : file.chunks()) {
            for (int64_t i = 0; i < chunk.count; ++i, ++local) {
                Row row;
                row.id = walkID(uint32_t(p), uint32_t(local));
                row.parent = chunk.parent(i);
                // For now path holds only the bare name. The full path has to wait until all parts
                // are loaded, as a parent may be in a later one.
                row.path.assign(reinterpret_cast<const char*>(chunk.names) + chunk.nameOffset(i), chunk.nameLength(i));
                row.flags = chunk.flag(i);
                row.category = chunk.category(i);
                row.allocated = chunk.allocatedAt(i);
                row.logical = chunk.logicalAt(i);
                row.modified = chunk.modifiedAt(i);
                row.owner = chunk.owner(i);
                byID[row.id] = row;
            }
        }
        EXPECT_EQ(local, parts[p].spill.count()) << "rows of part " << p;
    }
    // Climbs parent ids until rootWalkID and joins names on the way back: with root "/r", a row
    // "b" whose parent is "a" gets "/r/a/b". An unknown parent fails the test but yields "?", so
    // the remaining rows are still checked.
    std::function<std::string(uint64_t)> pathOf = [&](uint64_t id) -> std::string {
        if (id == rootWalkID) return root;
        auto found = byID.find(id);
        if (found == byID.end()) {
            ADD_FAILURE() << "parent " << id << " is no row";
            return "?";
        }
        EXPECT_EQ(found->second.flags & NodeFlags::typeMask, NodeFlags::folder) << "a parent that is no folder";
        return pathOf(found->second.parent) + "/" + found->second.path;
    };
    std::map<std::string, Row> rows;
    for (auto& [id, row] : byID) {
        // Works on a copy because pathOf still reads bare names from byID; storing the full path
        // there would repeat the prefix in the paths of children.
        Row named = row;
        named.path = pathOf(row.parent) + "/" + row.path;
        EXPECT_FALSE(rows.count(named.path)) << "recorded twice: " << named.path;
        rows[named.path] = named;
    }
    return rows;
}

namespace {

// A folder that cannot be opened keeps the entry its parent's listing gave it, but adds nothing
// below.
void list(const std::string& folder, dev_t device, std::map<std::string, Listed>& out) {
    DIR* dir = opendir(folder.c_str());
    if (!dir) return;
    while (dirent* d = readdir(dir)) {
        std::string name = d->d_name;
        if (name == "." || name == "..") continue;
        std::string path = folder + "/" + name;
        struct stat st;
        // lstat describes a link itself, not its target. An entry that can't be examined, such as
        // one deleted since readdir, is left out.
        if (lstat(path.c_str(), &st) != 0) continue;
        Listed entry;
        // st_blocks counts units of 512 bytes whatever the file system's block size, so 8 blocks
        // are 4096 bytes. A sparse file can have far less allocated than its logical size.
        entry.allocated = int64_t(st.st_blocks) * 512;
        entry.logical = int64_t(st.st_size);
        entry.modified = scanTime(st.st_mtim.tv_sec);
        entry.owner = st.st_uid;
        if (S_ISREG(st.st_mode)) {
            entry.flags = NodeFlags::file | (st.st_nlink >= 2 ? NodeFlags::hardLinked : 0);
        } else if (S_ISDIR(st.st_mode)) {
            entry.flags = NodeFlags::folder | (st.st_dev != device ? NodeFlags::mountPoint : 0);
        } else if (S_ISLNK(st.st_mode)) {
            entry.flags = NodeFlags::symlink;
        } else {
            entry.flags = NodeFlags::other;
        }
        out[path] = entry;
        // A folder on another device is listed as a mount point but not entered. Links to folders
        // fail S_ISDIR here, so a link to an ancestor cannot cause a loop.
        if (S_ISDIR(st.st_mode) && st.st_dev == device) list(path, device, out);
    }
    closedir(dir);
}

}  // namespace

std::map<std::string, Listed> listTree(const std::string& root) {
    std::map<std::string, Listed> out;
    struct stat st;
    // The root supplies the reference device and gets no entry of its own; if it cannot be
    // examined, the map stays empty.
    if (lstat(root.c_str(), &st) == 0) list(root, st.st_dev, out);
    return out;
}

}  // namespace varnel::test
