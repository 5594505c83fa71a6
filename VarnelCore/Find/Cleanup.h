#pragma once
// Quick wins: a fixed catalogue of places that the system, developer tools
// and package managers fill on their own and fill again when needed, at
// their Linux places (the XDG cache and data homes, the download folder,
// apt's archives, the Android SDK) and nowhere else: nothing is looked for
// under ~/Library or /Applications. Given a finished scan, each place is
// looked up and reported with the items found there and their size. Places
// are looked up in the scan only and nothing is followed out of it: a place
// that is a symbolic link is no place, and no suggestion holds a link. Nothing here deletes; a
// suggestion only says which nodes it covers and how they are to be cleared.
//
// Threading: stateless; suggestions() only reads the index, without a lock,
// and may run on any thread. The overload taking a home reads the
// environment and user-dirs.dirs first (HomePlaces::of).

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "VarnelCore/Paths/HomePlaces.h"

namespace varnel {

class ScanIndex;

struct CleanupSuggestion {
    enum class Action : uint8_t {
        // `delete` is a keyword in C++, so the plain case carries what it
        // deletes in its name: the nodes go to the Trash or are deleted like
        // any other item.
        deleteItems,
        emptyTrash,  // the suggestion is the Trash itself
        // Removed through the developer tool's own settings (Android
        // Studio's SDK Manager), not by deleting: the
        // application shows `instruction` instead.
        xcodeComponents,
    };

    std::string id;      // fixed identifier of the catalogue entry
    std::string title;
    std::string detail;
    std::vector<uint32_t> nodes;  // each present in the index, none below another
    int64_t bytes = 0;            // sum of totalSize over nodes; always > 0
    Action action = Action::deleteItems;
    // The items are the user's own or may still be wanted: listed apart from
    // the safe ones and left out of the safe total.
    bool review = false;
    // The name of the picture of its card, in the symbol vocabulary the
    // application draws ("hammer", "tray.full", "burst" for the rest).
    std::string symbol;
    // For xcodeComponents: what to do in the tool, one line.
    std::string instruction;
    // Its items are always the system's: deleting them takes an
    // administrator, through the helper.
    bool administrator = false;
    // The command that clears the items the Linux way, typed in a terminal
    // by whoever may not delete them here ("sudo apt clean"); empty for none.
    std::string command;

    bool operator==(const CleanupSuggestion&) const = default;
};

namespace Cleanup {

// Every entry of the catalogue found in `index` with more than 0 bytes,
// largest first; entries of equal size keep catalogue order. `places` are
// the user's; `root` is put in front of the system-wide paths ("" for the
// running system).
std::vector<CleanupSuggestion> suggestions(const ScanIndex& index, const HomePlaces& places, const std::string& root,
                                           std::chrono::system_clock::time_point now);
// The same for the places of `home` (without a trailing "/") as
// HomePlaces::of finds them.
std::vector<CleanupSuggestion> suggestions(const ScanIndex& index, const std::string& home, const std::string& root,
                                           std::chrono::system_clock::time_point now);

// Whether clearing `suggestion` takes an administrator for the user `uid`
// (the application's own): only a delete can, and it does when the entry's
// items are always the system's (for any user but root), or when a node, or
// its parent other than the scan's root, belongs to another user.
bool needsAdministrator(const CleanupSuggestion& suggestion, const ScanIndex& index, uint32_t uid);

// The rules behind three entries, public so their limits can be tested.

// Items below `folder` (never the folder itself) whose lower-cased name ends
// in .dmg, .pkg, .mpkg, .xip, .deb, .rpm, .run, .flatpakref or .snap, in the
// order found; nothing inside an installer is searched.
std::vector<uint32_t> installersInside(uint32_t folder, const ScanIndex& index);
// node_modules folders (never one inside another, never one directly below
// the scan's root) whose project, the folder holding them, has nothing outside
// them modified within 30 days. A project is judged on at most 50,000 nodes;
// past that it counts as stale.
std::vector<uint32_t> staleNodeModules(const ScanIndex& index, std::chrono::system_clock::time_point now);
// The direct children of `folder` with nothing modified within 90 days (each
// judged on at most 50,000 nodes), leaving out those that are, or hold, a node
// of `skipping`.
std::vector<uint32_t> oldItems(uint32_t folder, const std::vector<uint32_t>& skipping, const ScanIndex& index,
                               std::chrono::system_clock::time_point now);

// `now` less `age`, in the index's unit: whole seconds since 2001-01-01 00:00
// UTC, clamped to 0 ... 0xFFFFFFFF. A node is recent when its modification
// time is at or after the cutoff; one without a date (0) never is.
uint32_t cutoff(std::chrono::system_clock::time_point now, std::chrono::seconds age);

}  // namespace Cleanup
}  // namespace varnel
