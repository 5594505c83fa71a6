/*
 * Turns scan requests, walker parts and scan results into property list bytes and back. Encoding
 * fills one Dictionary and hands it to PropertyList::encode; decoding goes through topDictionary
 * and the typed field readers, which throw PropertyListError at the first mismatch, so a caller
 * gets a whole record or an exception. StreamedPart stands between IndexPart and the encoded form:
 * of splits the lists, value and from carry them across, and rebuild joins them again. Keys are
 * spelled out separately for writing and reading, so a renamed key must change in both places.
 */
#include "VarnelCore/Scan/StreamedRecords.h"

#include <algorithm>
#include <limits>

#include "VarnelCore/Walk/Walker.h"

namespace varnel {
namespace {

using PropertyList::Array;
using PropertyList::Dictionary;
using PropertyList::Integer;

// ---- Writing

template <typename T>
PropertyList::Value arrayOf(const std::vector<T>& values) {
    Array array;
    array.reserve(values.size());
    for (const T& value : values) array.emplace_back(value);
    // Moved, so that a long list is not copied a second time into the value.
    return PropertyList::Value(std::move(array));
}

// ---- Reading

const PropertyList::Value& field(const Dictionary& record, std::string_view key) {
    // The reference returned points into the record, so it must not be kept longer than the record
    // itself.
    const PropertyList::Value* value = record.find(key);
    if (value == nullptr) throw PropertyListError("the key " + std::string(key) + " is missing");
    return *value;
}

// Must never return: the callers dereference their pointer or optional right after the check that
// calls this.
[[noreturn]] void wrongType(std::string_view key) {
    throw PropertyListError("the key " + std::string(key) + " holds a value of the wrong type");
}

// The result refers into `value`; `what` names the value in the error text, since no key is at
// hand here.
const Dictionary& dictionaryOf(const PropertyList::Value& value, std::string_view what) {
    const Dictionary* dictionary = value.as<Dictionary>();
    if (dictionary == nullptr) throw PropertyListError(std::string(what) + " is not a dictionary");
    return *dictionary;
}

// An integer of type T, or nothing when the value is out of T's range.
template <typename T>
std::optional<T> integerAs(const PropertyList::Value& value) {
    const Integer* integer = value.as<Integer>();
    if (integer == nullptr) return std::nullopt;
    if constexpr (std::is_signed_v<T>) {
        auto wide = integer->asSigned();
        // Compared at 64 bits before narrowing: for int32_t, 2147483648 fits the wide type but is
        // above the maximum, so it is refused instead of wrapping to a negative number.
        if (!wide || *wide < std::numeric_limits<T>::min() || *wide > std::numeric_limits<T>::max()) {
            return std::nullopt;
        }
        return T(*wide);
    } else {
        auto wide = integer->asUnsigned();
        // For uint32_t the largest accepted value is 4294967295; 4294967296 gives nothing instead
        // of becoming 0.
        if (!wide || *wide > std::numeric_limits<T>::max()) return std::nullopt;
        return T(*wide);
    }
}

// A number outside T's range is reported with the same error as a value that is no integer,
// because integerAs returns nothing for both.
template <typename T>
T integerField(const Dictionary& record, std::string_view key) {
    auto value = integerAs<T>(field(record, key));
    if (!value) wrongType(key);
    return *value;
}

bool booleanField(const Dictionary& record, std::string_view key) {
    const bool* value = field(record, key).as<bool>();
    if (value == nullptr) wrongType(key);
    return *value;
}

std::string stringField(const Dictionary& record, std::string_view key) {
    const std::string* value = field(record, key).as<std::string>();
    if (value == nullptr) wrongType(key);
    return *value;
}

// Returns a reference into the record, not a copy; StreamedResult::decode loops over it while its
// own record is still alive.
const Array& arrayField(const Dictionary& record, std::string_view key) {
    const Array* value = field(record, key).as<Array>();
    if (value == nullptr) wrongType(key);
    return *value;
}

template <typename T>
std::vector<T> integersField(const Dictionary& record, std::string_view key) {
    const Array& array = arrayField(record, key);
    std::vector<T> values;
    values.reserve(array.size());
    for (const PropertyList::Value& item : array) {
        auto value = integerAs<T>(item);
        // One unfit element refuses the whole list. Skipping it would shift later elements against
        // the arrays paired with this one by position.
        if (!value) wrongType(key);
        values.push_back(*value);
    }
    return values;
}

std::vector<std::string> stringsField(const Dictionary& record, std::string_view key) {
    const Array& array = arrayField(record, key);
    std::vector<std::string> values;
    values.reserve(array.size());
    for (const PropertyList::Value& item : array) {
        const std::string* value = item.as<std::string>();
        if (value == nullptr) wrongType(key);
        values.push_back(*value);
    }
    return values;
}

// Arrays that split one list must be equally long: a shorter one would
// silently drop the others' tail.
void requireEqual(std::initializer_list<size_t> lengths, std::string_view list) {
    // Looks for the first neighbours that differ; when none do, all lengths are equal. Lengths 3,
    // 3, 2 stop at the pair 3, 2 and throw, while all zeros pass.
    if (std::adjacent_find(lengths.begin(), lengths.end(), std::not_equal_to<>()) != lengths.end()) {
        throw PropertyListError("the arrays of " + std::string(list) + " differ in length");
    }
}

// Covers every group of arrays in a part that is matched by index; a new paired list needs its own
// line here.
void checkPairs(const StreamedPart& part) {
    requireEqual({part.hardLinkLocals.size(), part.hardLinkIDs.size()}, "the hard links");
    requireEqual({part.fullCloneLocals.size(), part.fullCloneIDs.size()}, "the full clones");
    requireEqual({part.partialCloneLocals.size(), part.partialCloneIDs.size()}, "the partial clones");
    requireEqual({part.unreadableNodes.size(), part.unreadablePaths.size(), part.unreadableCodes.size()},
                 "the unreadable entries");
}

Dictionary topDictionary(std::span<const uint8_t> bytes) {
    // The dictionary is copied out, because dictionaryOf only refers into the decoded value and
    // the callers go on reading fields after this returns.
    return dictionaryOf(PropertyList::decode(bytes), "the record");
}

}  // namespace

// ---- ScanRequest

int ScanRequest::walkerThreads() const {
    // Clamped as 64 bits and only then narrowed to int, so a huge count ends at the maximum
    // instead of wrapping. A request for 0 or -3 threads gives 1.
    return int(std::clamp<int64_t>(threads, 1, Walker::maxThreads()));
}

std::vector<uint8_t> ScanRequest::encode() const {
    Dictionary record;
    record.set("root", root);
    // Written as it stands, without clamping; decode does not limit it either, so code that starts
    // threads should go through walkerThreads.
    record.set("threads", threads);
    record.set("skipped", arrayOf(skipped));
    record.set("firmlinks", firmlinks);
    return PropertyList::encode(record);
}

ScanRequest ScanRequest::decode(std::span<const uint8_t> bytes) {
    const Dictionary record = topDictionary(bytes);
    ScanRequest request;
    request.root = stringField(record, "root");
    request.threads = integerField<int64_t>(record, "threads");
    request.skipped = stringsField(record, "skipped");
    request.firmlinks = stringField(record, "firmlinks");
    return request;
}

// ---- StreamedPart

StreamedPart StreamedPart::of(const IndexPart& part) {
    StreamedPart record;
    record.thread = part.thread;
    // The receiver compares this with the number of entries that arrived for the thread and
    // rejects the result when they differ.
    record.count = part.spill.count();
    // Position i of both arrays describes the same link, so the order must be kept.
    auto split = [](const std::vector<PartLink>& links, std::vector<uint32_t>& locals, std::vector<uint64_t>& ids) {
        locals.reserve(links.size());
        ids.reserve(links.size());
        for (const PartLink& link : links) {
            locals.push_back(link.local);
            ids.push_back(link.id);
        }
    };
    split(part.hardLinks, record.hardLinkLocals, record.hardLinkIDs);
    split(part.fullClones, record.fullCloneLocals, record.fullCloneIDs);
    split(part.partialClones, record.partialCloneLocals, record.partialCloneIDs);
    for (const PartUnreadable& entry : part.unreadable) {
        // The three pushes belong together: index i across the arrays is one unreadable entry.
        record.unreadableNodes.push_back(entry.node.value_or(rootWalkID));
        record.unreadablePaths.push_back(entry.path);
        record.unreadableCodes.push_back(entry.code);
    }
    return record;
}

void StreamedPart::rebuild(IndexPart& part) const {
    // Comes before any change to `part`, so a mismatch leaves it untouched. The loops below take
    // their length from one array and index the others with it, and would read past the end of a
    // shorter one.
    checkPairs(*this);
    auto join = [](const std::vector<uint32_t>& locals, const std::vector<uint64_t>& ids) {
        std::vector<PartLink> links;
        links.reserve(locals.size());
        for (size_t i = 0; i < locals.size(); ++i) links.push_back({locals[i], ids[i]});
        return links;
    };
    part.hardLinks = join(hardLinkLocals, hardLinkIDs);
    part.fullClones = join(fullCloneLocals, fullCloneIDs);
    part.partialClones = join(partialCloneLocals, partialCloneIDs);
    part.partialCloneFolders.clear();
    // Entries are appended below, so any the part already holds must go first.
    part.unreadable.clear();
    part.unreadable.reserve(unreadableNodes.size());
    for (size_t i = 0; i < unreadableNodes.size(); ++i) {
        // The root's walk id also marks "no entry": both read back as absent,
        // and the builder names neither node 0's own row.
        std::optional<uint64_t> node;
        if (unreadableNodes[i] != rootWalkID) node = unreadableNodes[i];
        part.unreadable.push_back({node, unreadablePaths[i], unreadableCodes[i]});
    }
}

PropertyList::Value StreamedPart::value() const {
    // Also checked when writing, so uneven lists fail on the sending side before anything is
    // encoded.
    checkPairs(*this);
    Dictionary record;
    record.set("thread", thread);
    record.set("count", count);
    record.set("hardLinkLocals", arrayOf(hardLinkLocals));
    record.set("hardLinkIDs", arrayOf(hardLinkIDs));
    record.set("fullCloneLocals", arrayOf(fullCloneLocals));
    record.set("fullCloneIDs", arrayOf(fullCloneIDs));
    record.set("partialCloneLocals", arrayOf(partialCloneLocals));
    record.set("partialCloneIDs", arrayOf(partialCloneIDs));
    record.set("unreadableNodes", arrayOf(unreadableNodes));
    record.set("unreadablePaths", arrayOf(unreadablePaths));
    record.set("unreadableCodes", arrayOf(unreadableCodes));
    return PropertyList::Value(std::move(record));
}

StreamedPart StreamedPart::from(const PropertyList::Value& value) {
    const Dictionary& record = dictionaryOf(value, "a part");
    StreamedPart part;
    part.thread = integerField<int64_t>(record, "thread");
    part.count = integerField<int64_t>(record, "count");
    part.hardLinkLocals = integersField<uint32_t>(record, "hardLinkLocals");
    part.hardLinkIDs = integersField<uint64_t>(record, "hardLinkIDs");
    part.fullCloneLocals = integersField<uint32_t>(record, "fullCloneLocals");
    part.fullCloneIDs = integersField<uint64_t>(record, "fullCloneIDs");
    part.partialCloneLocals = integersField<uint32_t>(record, "partialCloneLocals");
    part.partialCloneIDs = integersField<uint64_t>(record, "partialCloneIDs");
    part.unreadableNodes = integersField<uint64_t>(record, "unreadableNodes");
    part.unreadablePaths = stringsField(record, "unreadablePaths");
    part.unreadableCodes = integersField<int32_t>(record, "unreadableCodes");
    // Lengths can only be compared once all the arrays are read.
    checkPairs(part);
    return part;
}

// ---- StreamedResult

std::unordered_map<uint64_t, int64_t> StreamedResult::privateSizeMap() const {
    std::unordered_map<uint64_t, int64_t> sizes;
    // A result filled in memory has not been through the length check of encode or decode, so only
    // complete pairs are used: 3 ids with 2 sizes give at most 2 entries.
    const size_t count = std::min(privateSizeIDs.size(), privateSizes.size());
    sizes.reserve(count);
    for (size_t i = 0; i < count; ++i) sizes.emplace(privateSizeIDs[i], privateSizes[i]);  // keeps the first
    return sizes;
}

std::vector<uint8_t> StreamedResult::encode() const {
    requireEqual({privateSizeIDs.size(), privateSizes.size()}, "the private sizes");
    Array records;
    records.reserve(parts.size());
    // Throws when a part's own lists are uneven, which abandons the whole result.
    for (const StreamedPart& part : parts) records.push_back(part.value());
    Dictionary record;
    record.set("parts", PropertyList::Value(std::move(records)));
    record.set("privateSizeIDs", arrayOf(privateSizeIDs));
    record.set("privateSizes", arrayOf(privateSizes));
    record.set("rootFailure", rootFailure);
    record.set("notAFolder", notAFolder);
    record.set("failure", failure);
    record.set("cancelled", cancelled);
    return PropertyList::encode(record);
}

StreamedResult StreamedResult::decode(std::span<const uint8_t> bytes) {
    const Dictionary record = topDictionary(bytes);
    StreamedResult result;
    // Parts keep the order they were sent in, and thread numbers are not checked here;
    // StreamedScanReceiver::takeParts sorts them and refuses duplicates and numbers out of range.
    for (const PropertyList::Value& part : arrayField(record, "parts")) result.parts.push_back(StreamedPart::from(part));
    result.privateSizeIDs = integersField<uint64_t>(record, "privateSizeIDs");
    result.privateSizes = integersField<int64_t>(record, "privateSizes");
    requireEqual({result.privateSizeIDs.size(), result.privateSizes.size()}, "the private sizes");
    // The four outcome fields are read independently and not checked against each other.
    // StreamedScanReceiver::finish tests notAFolder first, then rootFailure, failure and
    // cancelled, so the earliest one set decides the error.
    result.rootFailure = integerField<int32_t>(record, "rootFailure");
    result.notAFolder = booleanField(record, "notAFolder");
    result.failure = integerField<int32_t>(record, "failure");
    result.cancelled = booleanField(record, "cancelled");
    return result;
}

}  // namespace varnel
