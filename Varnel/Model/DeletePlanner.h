#pragma once
// Turning a delete request into a DeletePlan: the nodes asked for (nested
// ones and duplicates dropped, largest first), or the entries of the Trash;
// for each item whether it may be deleted at all and whether it takes an
// administrator. Nothing on disk changes.
//
// Threads: pure functions of an index that is only read and of the file
// system; they run on a worker, never on the GUI thread (the ownership walk
// may visit every folder below the items, and each item costs a parent
// check). `home` is the user's home folder as the model knows it, `user`
// the uid that owns what needs no administrator (the process's real uid).

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <variant>
#include <vector>

#include "Varnel/Model/DeletePlan.h"
#include "VarnelCore/Index/ScanIndex.h"

namespace varnel::DeletePlanner {

// A plan of nodes: the present, scanned ones (not the root, not map-only
// tiles), outermost only, largest first.
DeletePlan plan(DeleteAction action, const std::vector<uint32_t>& nodes, const ScanIndex& index,
                const std::string& home, uid_t user);

// A plan to empty the Trash folder `trash`: one item per entry of its
// files/ folder, the ones the scan holds first by size, then the others in
// name order. A Trash whose files/ folder does not exist is empty. A listing
// that fails gives the failure the window shows.
std::variant<DeletePlan, DeleteFailure> emptyTrashPlan(const std::string& trash, const ScanIndex& index,
                                                       const std::string& home, uid_t user);

DeleteItem item(uint32_t node, const ScanIndex& index, const std::string& home, uid_t user);

// Whether deleting the node takes the helper: the user may not remove it
// from its folder, or a folder below it (itself included) belongs to
// someone else. Files below are not looked at: whoever may write a folder
// may remove what is in it.
bool needsAdministrator(uint32_t node, const std::string& path, const ScanIndex& index, uid_t user);
// Whether a folder below the node (itself included) belongs to someone
// other than `user`: the part of needsAdministrator that looks at the item.
bool holdsForeignFolder(uint32_t node, const ScanIndex& index, uid_t user);

// A folder as rows show it: the home folder as "~", paths below it as "~/...".
std::string abbreviated(const std::string& folder, const std::string& home);

// The Trash to empty: the one a move out of `scanRoot` would use (the home
// Trash when the home is on that volume, else the volume's own); else the
// home Trash.
std::string trashFolder(const std::string& scanRoot, const std::string& home);

}  // namespace varnel::DeletePlanner
