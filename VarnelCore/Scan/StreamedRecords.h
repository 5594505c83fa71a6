#pragma once
// The records of an administrator scan that cross between the application and
// the privileged helper: the request, each helper thread's side lists, and the
// result. The entries themselves travel separately, as spill chunks.
//
// Each record is a binary property list of one dictionary whose keys are
// exactly the field names below. Reading requires every key with a value of
// its type and ignores keys it does not know; the arrays of one list (the
// pairs and triples of StreamedPart, the private sizes) must be of equal
// length. Any breach throws PropertyListError and nothing is read.
//
// Strings cross as Unicode text: a path whose bytes are not UTF-8 arrives
// with U+FFFD in place of each ill-formed sequence.

#include <cstdint>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

#include "VarnelCore/Index/IndexPart.h"
#include "VarnelCore/Scan/PropertyList.h"

namespace varnel {

struct ScanRequest {
    std::string root;                  // the folder to walk, as the walker opens it
    int64_t threads = 0;               // walker threads asked for
    std::vector<std::string> skipped;  // folders not to enter, sorted
    std::string firmlinks;             // text of the firmlink list; empty when unread

    // Threads a walk of this request runs: `threads` clamped exactly as the
    // walker clamps any request (at least 1, at most Walker::maxThreads()).
    int walkerThreads() const;

    std::vector<uint8_t> encode() const;
    static ScanRequest decode(std::span<const uint8_t> bytes);

    bool operator==(const ScanRequest&) const = default;
};

// One helper walker thread's part without its entries.
struct StreamedPart {
    int64_t thread = 0;
    int64_t count = 0;  // entries the thread recorded, over all its chunks
    std::vector<uint32_t> hardLinkLocals;
    std::vector<uint64_t> hardLinkIDs;
    std::vector<uint32_t> fullCloneLocals;
    std::vector<uint64_t> fullCloneIDs;
    std::vector<uint32_t> partialCloneLocals;
    std::vector<uint64_t> partialCloneIDs;
    std::vector<uint64_t> unreadableNodes;  // walk ids; rootWalkID also stands for "no entry"
    std::vector<std::string> unreadablePaths;
    std::vector<int32_t> unreadableCodes;

    // The part's lists split into arrays; an unreadable record without an
    // entry gets rootWalkID.
    static StreamedPart of(const IndexPart& part);
    // Puts the lists back into `part` (its spill is left alone, and its
    // partly cloned folders are emptied: the helper measured them). A node of
    // rootWalkID comes back absent. Throws PropertyListError for arrays of
    // unequal length.
    void rebuild(IndexPart& part) const;

    PropertyList::Value value() const;
    static StreamedPart from(const PropertyList::Value& value);

    bool operator==(const StreamedPart&) const = default;
};

struct StreamedResult {
    std::vector<StreamedPart> parts;  // one per walker thread that ran, in thread order
    std::vector<uint64_t> privateSizeIDs;
    std::vector<int64_t> privateSizes;  // bytes, paired with privateSizeIDs
    int32_t rootFailure = 0;            // errno of the root check, or 5 for any other root problem
    bool notAFolder = false;
    int32_t failure = 0;                // first failure of the walk (a chunk not delivered)
    bool cancelled = false;             // never together with a non-zero failure

    // File id to private bytes; of an id given twice the first size wins.
    std::unordered_map<uint64_t, int64_t> privateSizeMap() const;

    std::vector<uint8_t> encode() const;
    static StreamedResult decode(std::span<const uint8_t> bytes);

    bool operator==(const StreamedResult&) const = default;
};

}  // namespace varnel
