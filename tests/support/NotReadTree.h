#pragma once
// A tree with a folder its scanner may not open, scanned as the unprivileged
// user nobody (uid 65534), as a user meets such folders:
//   closed/       0700, root's, with a file inside (EACCES for nobody)
//   open/a.txt    a readable folder with a 5,000-byte file
//   b.bin         a 20,000-byte file
//   mine/         only `withOwn`: 0000, nobody's own, with a file inside
//                 (EACCES for nobody too, though the folder is theirs)
//   <long>/closed <n>  only `manyClosed`: that many more closed folders, deep
//                 under long names (`longFolder`), paths of about 150 characters
// The scan runs in a forked child as nobody and writes its index to a store
// folder nobody may write; the test then opens that index as root.

#include <sys/stat.h>
#include <unistd.h>

#include <memory>
#include <string>

#include "VarnelCore/Index/ScanIndex.h"
#include "VarnelCore/Scan/DiskScanner.h"
#include "support/AsNobody.h"
#include "support/TempFolder.h"

namespace varnel::test {

struct NotReadTree {
    TempFolder tree, store;
    std::shared_ptr<ScanIndex> index;  // null when skipped or failed
    std::string skipped;               // why the test cannot run here, for GTEST_SKIP
    int status = 0;                    // of the scan as nobody: 0 when it made its index

    static constexpr uint32_t nobody = 65534;

    // Three names of 40 characters: the folder that holds the many closed ones.
    static std::string longFolder() {
        const std::string name(40, 'n');
        return name + "1/" + name + "2/" + name + "3";
    }

    explicit NotReadTree(bool withOwn = false, int manyClosed = 0) {
        if (::geteuid() != 0) {
            skipped = "needs root, to scan as nobody a folder only root may open";
            return;
        }
        makeFolder(tree / "open");
        makeFile(tree / "open/a.txt", 5000);
        makeFile(tree / "b.bin", 20000);
        makeFolder(tree / "closed", 0700);
        makeFile(tree / "closed/secret.txt", 3000);
        if (withOwn) {
            makeFolder(tree / "mine");
            makeFile(tree / "mine/diary.txt", 1000);
            if (::chown((tree / "mine").c_str(), nobody, nobody) != 0 || ::chmod((tree / "mine").c_str(), 0) != 0) {
                skipped = "cannot give a folder to nobody here";
                return;
            }
        }
        if (manyClosed > 0) {
            const std::string name(40, 'n');
            for (const std::string& folder : {name + "1", name + "1/" + name + "2", longFolder()})
                makeFolder(tree / folder);
        }
        for (int i = 0; i < manyClosed; ++i) {
            const std::string folder = tree / (longFolder() + "/closed " + std::to_string(i));
            makeFolder(folder, 0700);
            makeFile(folder + "/secret.txt", 100);
        }
        ::chmod(store.path().c_str(), 0777);
        const std::string index = store / "scan.varnel";
        status = runAsNobody([&] {
            DiskScanner scanner(tree.path(), index, ScanOptions(), Firmlinks());
            return scanner.run() ? 0 : 1;
        });
        if (status == 100) {
            skipped = "cannot become nobody here";
            return;
        }
        if (status == 0) this->index = ScanIndex::open(index);
    }
    uint32_t node(const std::string& relative) const {
        const auto found = index->nodeAtPath(tree / relative);
        return found ? *found : ScanIndex::none;
    }
};

}  // namespace varnel::test
