/*
 * Turns values into binary property lists and back, and implements the sorted dictionary both
 * directions use. Encoding counts the objects first, writes them depth first while noting where
 * each begins, then adds the offset table and the trailer. Decoding goes the other way: it checks
 * the trailer, then follows references from the top object through the table. Each encoder or
 * decoder serves a single run, and malformed input or too deep nesting ends in PropertyListError.
 */
#include "VarnelCore/Scan/PropertyList.h"

#include <algorithm>
#include <cstring>
#include <numeric>

#include "VarnelCore/Platform/Text.h"

namespace varnel::PropertyList {

// ---- Dictionary

void Dictionary::set(std::string key, Value value) {
    // `keys_` is kept sorted and free of duplicates, and `values_[i]` belongs to `keys_[i]`; the
    // binary searches here and in `find` depend on both.
    auto at = std::lower_bound(keys_.begin(), keys_.end(), key);
    // Taken as an index before the insertion below, which may invalidate `at`; the same index then
    // places the value.
    const auto i = size_t(at - keys_.begin());
    if (at != keys_.end() && *at == key) {
        values_[i] = std::move(value);
        return;
    }
    keys_.insert(at, std::move(key));
    values_.insert(values_.begin() + std::ptrdiff_t(i), std::move(value));
}

// Gives null for an absent key. The pointer leads into `values_`, so a later `set` may invalidate
// it.
const Value* Dictionary::find(std::string_view key) const {
    auto at = std::lower_bound(keys_.begin(), keys_.end(), key,
                               [](const std::string& a, std::string_view b) { return std::string_view(a) < b; });
    if (at == keys_.end() || *at != key) return nullptr;
    return &values_[size_t(at - keys_.begin())];
}

// Sorts once instead of shifting the vectors for every key as repeated `set` calls would. There
// must be a value for each key.
Dictionary Dictionary::fromEntries(std::vector<std::string> keys, std::vector<Value> values) {
    std::vector<size_t> order(keys.size());
    std::iota(order.begin(), order.end(), size_t(0));
    // Indexes are sorted, not the strings, so keys and values stay paired. Being stable, it leaves
    // equal keys in the order given: keys b, a, b give the order 1, 0, 2, and the b at index 2 is
    // the one kept.
    std::stable_sort(order.begin(), order.end(), [&keys](size_t a, size_t b) { return keys[a] < keys[b]; });
    Dictionary dictionary;
    dictionary.keys_.reserve(keys.size());
    dictionary.values_.reserve(keys.size());
    for (size_t k = 0; k < order.size(); ++k) {
        // Of a run of equal keys, only the last one given survives.
        if (k + 1 < order.size() && keys[order[k + 1]] == keys[order[k]]) continue;
        // Moving is fine here because the comparison above looks only at this key and the next
        // one, neither of which has been moved yet.
        dictionary.keys_.push_back(std::move(keys[order[k]]));
        dictionary.values_.push_back(std::move(values[order[k]]));
    }
    return dictionary;
}

// Both sides are sorted, so the order in which entries were added makes no difference.
bool Dictionary::operator==(const Dictionary& other) const {
    return keys_ == other.keys_ && values_ == other.values_;
}

namespace {

constexpr uint8_t header[8] = {'b', 'p', 'l', 'i', 's', 't', '0', '0'};
// Eight bytes that end in the two integer sizes, then three 8-byte numbers: object count, top
// object and table offset.
constexpr size_t trailerSize = 32;

// ---- UTF-8 and UTF-16

// The code points of well-formed UTF-8, or nothing at the first ill-formed
// sequence (overlong forms, surrogates and values above U+10FFFF included).
bool utf8ToUTF16(std::string_view text, std::vector<uint16_t>& units) {
    units.clear();
    units.reserve(text.size());
    const auto* at = reinterpret_cast<const uint8_t*>(text.data());
    const uint8_t* end = at + text.size();
    while (at < end) {
        const uint8_t lead = *at;
        uint32_t point;
        int more;
        uint32_t lowest;
        if (lead < 0x80) {
            units.push_back(lead);
            ++at;
            continue;
        } else if ((lead & 0xE0) == 0xC0) {
            // `more` is the number of continuation bytes and `lowest` the smallest code point that
            // needs this length. The bytes C0 AF give 0x2F, below 0x80, and so are refused as
            // overlong.
            point = lead & 0x1F, more = 1, lowest = 0x80;
        } else if ((lead & 0xF0) == 0xE0) {
            point = lead & 0x0F, more = 2, lowest = 0x800;
        } else if ((lead & 0xF8) == 0xF0) {
            point = lead & 0x07, more = 3, lowest = 0x10000;
        } else {
            // A continuation byte with no lead before it, or a byte from 0xF8 up.
            return false;
        }
        // `end - at` counts the lead byte too, so it must exceed `more` for the whole sequence to
        // be there.
        if (end - at <= more) return false;
        for (int k = 1; k <= more; ++k) {
            if ((at[k] & 0xC0) != 0x80) return false;
            point = (point << 6) | (at[k] & 0x3F);
        }
        if (point < lowest || point > 0x10FFFF || (point >= 0xD800 && point <= 0xDFFF)) return false;
        at += more + 1;
        if (point >= 0x10000) {
            // A surrogate pair carries the 20 bits left after subtracting 0x10000. U+1F600 leaves
            // 0xF600, whose upper ten bits 0x3D give D83D and lower ten 0x200 give DE00.
            point -= 0x10000;
            units.push_back(uint16_t(0xD800 + (point >> 10)));
            units.push_back(uint16_t(0xDC00 + (point & 0x3FF)));
        } else {
            units.push_back(uint16_t(point));
        }
    }
    return true;
}

// Expects a code point up to U+10FFFF that is no surrogate; the decoder's `string` sees to that
// before calling. U+20AC comes out as E2 82 AC.
void appendUTF8(std::string& out, uint32_t point) {
    if (point < 0x80) {
        out += char(point);
    } else if (point < 0x800) {
        out += char(0xC0 | (point >> 6));
        out += char(0x80 | (point & 0x3F));
    } else if (point < 0x10000) {
        out += char(0xE0 | (point >> 12));
        out += char(0x80 | ((point >> 6) & 0x3F));
        out += char(0x80 | (point & 0x3F));
    } else {
        out += char(0xF0 | (point >> 18));
        out += char(0x80 | ((point >> 12) & 0x3F));
        out += char(0x80 | ((point >> 6) & 0x3F));
        out += char(0x80 | (point & 0x3F));
    }
}

// ---- Encoding

int bytesFor(uint64_t value) {
    // The narrowest width out of 1, 2, 4 and 8; a value that needs three bytes takes four.
    if (value <= 0xFF) return 1;
    if (value <= 0xFFFF) return 2;
    if (value <= 0xFFFFFFFF) return 4;
    return 8;
}

class Encoder {
public:
    std::vector<uint8_t> run(const Value& top) {
        // The count comes first because every container written needs the reference width. This
        // pass also refuses too deep nesting, so `write` recurses without a depth check.
        const uint64_t objects = count(top, 0);
        // References are object numbers from 0 to objects - 1, so 256 objects still fit one byte
        // and 257 need two. The top value itself counts, so the subtraction cannot wrap.
        refSize_ = bytesFor(objects - 1);
        out_.assign(header, header + sizeof header);
        offsets_.reserve(objects);
        write(top);

        const uint64_t tableOffset = out_.size();
        // Every object begins before the table, so a width that holds the table's offset holds all
        // of theirs.
        const int offsetSize = bytesFor(tableOffset);
        for (uint64_t offset : offsets_) putBig(offset, offsetSize);
        const uint8_t sizes[8] = {0, 0, 0, 0, 0, 0, uint8_t(offsetSize), uint8_t(refSize_)};
        out_.insert(out_.end(), sizes, sizes + 8);
        putBig(objects, 8);
        putBig(0, 8);  // the top object is written first
        putBig(tableOffset, 8);
        return std::move(out_);
    }

private:
    // Objects the value takes: itself, and for a dictionary its keys too.
    uint64_t count(const Value& value, int depth) {
        // Must agree with the numbers `write` gives out: one per value and one per dictionary key,
        // with equal strings counted each time they occur.
        if (const Array* array = value.as<Array>()) {
            if (depth >= maxDepth) throw PropertyListError("the value is nested too deeply");
            uint64_t total = 1;
            for (const Value& item : *array) total += count(item, depth + 1);
            return total;
        }
        if (const Dictionary* dictionary = value.as<Dictionary>()) {
            if (depth >= maxDepth) throw PropertyListError("the value is nested too deeply");
            uint64_t total = 1 + dictionary->size();
            for (size_t i = 0; i < dictionary->size(); ++i) total += count(dictionary->value(i), depth + 1);
            return total;
        }
        return 1;
    }

    // Most significant byte first, by shifting, so the host's byte order does not matter.
    void putBig(uint64_t value, int size) {
        for (int k = size - 1; k >= 0; --k) out_.push_back(uint8_t(value >> (8 * k)));
    }

    // The marker of an object with a count: the count in the low nibble, or
    // 0xF and the count as an integer object after it.
    void putCounted(uint8_t type, uint64_t count) {
        // A count of 15 already takes the long form, since the nibble 0xF is the sign for it. An
        // ASCII string of 20 characters begins 5F 10 14.
        if (count < 15) {
            out_.push_back(uint8_t(type | count));
            return;
        }
        out_.push_back(uint8_t(type | 0x0F));
        const int size = bytesFor(count);
        // The low nibble is the power of two of the byte count: 0 for one byte up to 3 for eight.
        out_.push_back(uint8_t(0x10 | (size == 1 ? 0 : size == 2 ? 1 : size == 4 ? 2 : 3)));
        putBig(count, size);
    }

    void putString(const std::string& text) {
        if (std::all_of(text.begin(), text.end(), [](char c) { return uint8_t(c) < 0x80; })) {
            putCounted(0x50, text.size());
            out_.insert(out_.end(), text.begin(), text.end());
            return;
        }
        // Ill-formed text is converted again from what `repairedUTF8` makes of it; the second call
        // clears the units left by the first.
        if (!utf8ToUTF16(text, units_)) utf8ToUTF16(Text::repairedUTF8(text), units_);
        // The count is in UTF-16 units, not bytes or characters: a code point above U+FFFF counts
        // as two.
        putCounted(0x60, units_.size());
        for (uint16_t unit : units_) putBig(unit, 2);
    }

    void putInteger(const Integer& value) {
        // A negative number takes all eight bytes however small it is, because shorter integers
        // are read back as unsigned.
        if (value.negative()) {
            out_.push_back(0x13);
            putBig(value.bits(), 8);
        } else if (value.bits() > uint64_t(INT64_MAX)) {
            // 16 bytes, two's complement: the high half is zero.
            out_.push_back(0x14);
            putBig(0, 8);
            putBig(value.bits(), 8);
        } else {
            // Eight bytes are read as signed, but values here are at most INT64_MAX, so the top
            // bit is clear and they come back positive.
            const int size = bytesFor(value.bits());
            out_.push_back(uint8_t(0x10 | (size == 1 ? 0 : size == 2 ? 1 : size == 4 ? 2 : 3)));
            putBig(value.bits(), size);
        }
    }

    // Numbers are given in preorder (a container before what it holds), but a
    // container's bytes follow those of its members, since its references
    // must be known when it is written; the offset table allows any order.
    uint64_t write(const Value& value) {
        // Takes the number now and leaves a zero in the table, which is filled in once the members
        // are written.
        const uint64_t number = offsets_.size();
        offsets_.push_back(0);
        std::vector<uint64_t> refs;
        if (const Array* array = value.as<Array>()) {
            refs.reserve(array->size());
            for (const Value& item : *array) refs.push_back(write(item));
        } else if (const Dictionary* dictionary = value.as<Dictionary>()) {
            refs.reserve(2 * dictionary->size());
            for (size_t i = 0; i < dictionary->size(); ++i) {
                // All keys are numbered and written before any value, as the references list them
                // in that order. For {a: 1, b: 2} the dictionary is 0, the keys 1 and 2, the
                // values 3 and 4, and its own bytes are D2 01 02 03 04.
                refs.push_back(offsets_.size());
                offsets_.push_back(out_.size());
                putString(dictionary->key(i));
            }
            for (size_t i = 0; i < dictionary->size(); ++i) refs.push_back(write(dictionary->value(i)));
        }
        // Read only here, since the members written above have moved the end of `out_`.
        offsets_[number] = out_.size();
        switch (value.type()) {
        case Value::Type::boolean: out_.push_back(*value.as<bool>() ? 0x09 : 0x08); break;
        case Value::Type::integer: putInteger(*value.as<Integer>()); break;
        case Value::Type::real: {
            uint64_t bits;
            const double real = *value.as<double>();
            std::memcpy(&bits, &real, sizeof bits);
            out_.push_back(0x23);
            putBig(bits, 8);
            break;
        }
        case Value::Type::string: putString(*value.as<std::string>()); break;
        case Value::Type::data: {
            const auto& bytes = value.as<Data>()->bytes;
            putCounted(0x40, bytes.size());
            out_.insert(out_.end(), bytes.begin(), bytes.end());
            break;
        }
        case Value::Type::array:
        case Value::Type::dictionary: {
            const bool isArray = value.type() == Value::Type::array;
            // A dictionary's count is of pairs, while `refs` holds a key and a value for each.
            putCounted(isArray ? 0xA0 : 0xD0, isArray ? refs.size() : refs.size() / 2);
            for (uint64_t ref : refs) putBig(ref, refSize_);
            break;
        }
        }
        return number;
    }

    std::vector<uint8_t> out_;
    // Where each object begins, indexed by object number.
    std::vector<uint64_t> offsets_;
    // Reused from string to string to save allocations.
    std::vector<uint16_t> units_;
    int refSize_ = 1;
};

// ---- Decoding

class Decoder {
public:
    // The bytes are only viewed and must outlive the decoder; strings and data are copied out of
    // them.
    explicit Decoder(std::span<const uint8_t> bytes) : bytes_(bytes) {}

    Value run() {
        // The size is tested first, so memcmp has its eight bytes and the trailer cannot overlap
        // the header.
        if (bytes_.size() < sizeof header + trailerSize || std::memcmp(bytes_.data(), header, sizeof header) != 0) {
            throw PropertyListError("the data is not a binary property list");
        }
        const uint8_t* trailer = bytes_.data() + bytes_.size() - trailerSize;
        offsetSize_ = trailer[6];
        refSize_ = trailer[7];
        objects_ = big(trailer + 8, 8);
        const uint64_t top = big(trailer + 16, 8);
        tableOffset_ = big(trailer + 24, 8);
        auto validSize = [](int size) { return size == 1 || size == 2 || size == 4 || size == 8; };
        if (!validSize(offsetSize_) || !validSize(refSize_)) {
            throw PropertyListError("the trailer gives an invalid integer size");
        }
        const uint64_t tableEnd = bytes_.size() - trailerSize;
        // The order matters: `tableOffset_` is known to be at most `tableEnd` before it is
        // subtracted. Dividing the room by the entry size, instead of multiplying the count, keeps
        // a huge object count from overflowing. Afterwards any table entry below `objects_` can be
        // read without another check.
        if (objects_ == 0 || top >= objects_ || tableOffset_ <= sizeof header || tableOffset_ > tableEnd ||
            objects_ > (tableEnd - tableOffset_) / uint64_t(offsetSize_)) {
            throw PropertyListError("the trailer does not fit the data");
        }
        // Every value produced needs a reference read from the file, so an
        // honest list yields at most one value per byte. Shared references can
        // multiply that without end: the budgets stop them.
        valuesLeft_ = bytes_.size() + 1;
        // Limits the string and data bytes copied out: a list of 100 bytes may yield 6400 plus 1
        // MiB.
        bytesLeft_ = 64 * uint64_t(bytes_.size()) + (uint64_t(1) << 20);
        // One byte per object; the check above has bounded `objects_` by the size of the table, so
        // this cannot grow beyond the input.
        onPath_.assign(objects_, 0);
        charge(1);
        return object(top, 0);
    }

private:
    static uint64_t big(const uint8_t* at, int size) {
        uint64_t value = 0;
        for (int k = 0; k < size; ++k) value = (value << 8) | at[k];
        return value;
    }

    // Compared before subtracting, so the budget cannot wrap below zero.
    void charge(uint64_t values) {
        if (values > valuesLeft_) throw PropertyListError("the list's references repeat too often");
        valuesLeft_ -= values;
    }
    void chargeBytes(uint64_t count) {
        if (count > bytesLeft_) throw PropertyListError("the list's references repeat too often");
        bytesLeft_ -= count;
    }

    // `count` items of `size` bytes at `at` lie before the offset table.
    void need(uint64_t at, uint64_t count, uint64_t size) const {
        // Division again stands in for `count * size`, which could overflow. Once this passes,
        // callers may multiply and reserve by `count`, as it is bounded by the input's size.
        if (at > tableOffset_ || count > (tableOffset_ - at) / size) {
            throw PropertyListError("an object runs past the end of the objects");
        }
    }

    // Expects a number below `objects_`. The result has at least its marker byte before the table,
    // so callers read that without `need`.
    uint64_t offsetOf(uint64_t object) const {
        const uint64_t offset = big(bytes_.data() + tableOffset_ + object * uint64_t(offsetSize_), offsetSize_);
        if (offset < sizeof header || offset >= tableOffset_) {
            throw PropertyListError("an object offset lies outside the objects");
        }
        return offset;
    }

    // Checks the number it reads, not the place: the caller has already passed the reference's
    // bytes through `need`.
    uint64_t ref(uint64_t at) const {
        const uint64_t value = big(bytes_.data() + at, refSize_);
        if (value >= objects_) throw PropertyListError("a reference names no object");
        return value;
    }

    // The count of an object whose marker is at `at`; moves `at` past the
    // marker and any integer that holds the count.
    uint64_t counted(uint64_t& at) const {
        const uint8_t nibble = bytes_[at] & 0x0F;
        ++at;
        if (nibble != 0x0F) return nibble;
        need(at, 1, 1);
        const uint8_t marker = bytes_[at];
        // Powers up to 3 only, so the count fits 64 bits.
        if ((marker & 0xF0) != 0x10 || (marker & 0x0F) > 3) {
            throw PropertyListError("an object's count is not an integer");
        }
        // For 5F 10 14 the second byte gives a size of 1, the count is 20, and `at` ends three
        // bytes past the first marker.
        const int size = 1 << (marker & 0x0F);
        ++at;
        need(at, 1, uint64_t(size));
        const uint64_t value = big(bytes_.data() + at, size);
        at += uint64_t(size);
        return value;
    }

    Integer integer(uint64_t at, uint8_t marker) const {
        const int power = marker & 0x0F;
        // A power of 4, sixteen bytes, is the widest form accepted.
        if (power > 4) throw PropertyListError("an integer has an invalid size");
        const int size = 1 << power;
        need(at, 1, uint64_t(size));
        const uint8_t* p = bytes_.data() + at;
        // 1, 2 and 4 bytes are unsigned, 8 and 16 bytes two's complement.
        if (size < 8) return Integer(big(p, size));
        // One byte FF is 255, but eight bytes FF are -1.
        if (size == 8) return Integer(int64_t(big(p, 8)));
        const uint64_t high = big(p, 8), low = big(p + 8, 8);
        // Sixteen bytes are taken only if the value fits 64 bits: a zero high half means an
        // unsigned number, and a high half of all ones with the low half's top bit set means a
        // negative one.
        if (high == 0) return Integer(low);
        if (high == UINT64_MAX && low > uint64_t(INT64_MAX)) return Integer(int64_t(low));
        throw PropertyListError("an integer is out of range");
    }

    std::string string(uint64_t at, uint8_t type) {
        const uint64_t count = counted(at);
        if (type == 0x50) {
            need(at, count, 1);
            chargeBytes(count);
            const auto* first = reinterpret_cast<const char*>(bytes_.data() + at);
            if (std::any_of(first, first + count, [](char c) { return uint8_t(c) >= 0x80; })) {
                throw PropertyListError("an ascii string holds a byte above 127");
            }
            return std::string(first, size_t(count));
        }
        need(at, count, 2);
        // `need` has bounded `count` by the input's size, so tripling it cannot overflow. The
        // charge is for the worst case, not for the bytes really made.
        chargeBytes(3 * count);  // at most three UTF-8 bytes per UTF-16 unit
        std::string text;
        text.reserve(size_t(count));
        for (uint64_t k = 0; k < count; ++k) {
            uint32_t unit = uint32_t(big(bytes_.data() + at + 2 * k, 2));
            if (unit >= 0xD800 && unit <= 0xDBFF && k + 1 < count) {
                const uint32_t low = uint32_t(big(bytes_.data() + at + 2 * (k + 1), 2));
                if (low >= 0xDC00 && low <= 0xDFFF) {
                    // Reverses the encoder's split: D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200
                    // = 0x1F600.
                    appendUTF8(text, 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00));
                    // Passes over the low half; the loop's own step then leaves the pair.
                    ++k;
                    continue;
                }
            }
            // Reached by a high half with no low half after it, and by a low half standing alone.
            if (unit >= 0xD800 && unit <= 0xDFFF) throw PropertyListError("a string holds an unpaired surrogate");
            appendUTF8(text, unit);
        }
        return text;
    }

    // Chooses by the marker's high nibble; `number` must be below `objects_`. Types with no case
    // here, null and dates among them, end at the last throw.
    Value object(uint64_t number, int depth) {
        uint64_t at = offsetOf(number);
        const uint8_t marker = bytes_[at];
        const uint8_t type = marker & 0xF0;
        switch (type) {
        case 0x00:
            if (marker == 0x08) return Value(false);
            if (marker == 0x09) return Value(true);
            break;
        case 0x10: return Value(integer(at + 1, marker));
        case 0x20: {
            if (marker == 0x22) {
                need(at + 1, 1, 4);
                const auto bits = uint32_t(big(bytes_.data() + at + 1, 4));
                float real;
                std::memcpy(&real, &bits, sizeof real);
                // Widening to double is exact; encoding the value again writes the 8-byte form.
                return Value(double(real));
            }
            if (marker == 0x23) {
                need(at + 1, 1, 8);
                const uint64_t bits = big(bytes_.data() + at + 1, 8);
                double real;
                std::memcpy(&real, &bits, sizeof real);
                return Value(real);
            }
            throw PropertyListError("a real has an invalid size");
        }
        case 0x40: {
            const uint64_t count = counted(at);
            need(at, count, 1);
            chargeBytes(count);
            const uint8_t* first = bytes_.data() + at;
            return Value(Data{std::vector<uint8_t>(first, first + count)});
        }
        case 0x50:
        case 0x60: return Value(string(at, type));
        case 0xA0:
        case 0xD0: return container(number, at, type == 0xD0, depth);
        default: break;
        }
        throw PropertyListError("an object has an unsupported type");
    }

    Value container(uint64_t number, uint64_t at, bool isDictionary, int depth) {
        if (depth >= maxDepth) throw PropertyListError("the list is nested too deeply");
        // Only containers still being decoded are marked. One that is shared by two neighbours is
        // decoded twice and is no error; one met again inside itself would recurse until the depth
        // limit.
        if (onPath_[number]) throw PropertyListError("the list's references form a cycle");
        const uint64_t count = counted(at);
        const uint64_t refs = isDictionary ? 2 : 1;
        need(at, count, refs * uint64_t(refSize_));
        // Charged before anything is reserved or decoded, one for each reference, keys included.
        charge(refs * count);
        onPath_[number] = 1;
        Value result;
        if (isDictionary) {
            std::vector<std::string> keys;
            std::vector<Value> values;
            keys.reserve(size_t(count));
            values.reserve(size_t(count));
            for (uint64_t k = 0; k < count; ++k) {
                // Keys go straight to `string` and not through `object`, so a key of another type
                // is refused before any of it is decoded.
                const uint64_t keyAt = offsetOf(ref(at + k * uint64_t(refSize_)));
                const uint8_t keyType = bytes_[keyAt] & 0xF0;
                if (keyType != 0x50 && keyType != 0x60) throw PropertyListError("a dictionary key is not a string");
                keys.push_back(string(keyAt, keyType));
            }
            for (uint64_t k = 0; k < count; ++k) {
                // Value references follow all the key references: with two pairs and one-byte
                // references, the keys are at 0 and 1 and the values at 2 and 3.
                values.push_back(object(ref(at + (count + k) * uint64_t(refSize_)), depth + 1));
            }
            // The order of keys in the file is not relied on, and of a repeated key the last value
            // wins.
            result = Value(Dictionary::fromEntries(std::move(keys), std::move(values)));
        } else {
            Array items;
            items.reserve(size_t(count));
            for (uint64_t k = 0; k < count; ++k) items.push_back(object(ref(at + k * uint64_t(refSize_)), depth + 1));
            result = Value(std::move(items));
        }
        // Cleared so that a later reference to this container is accepted. A throw skips this, but
        // it also ends the decoder's only run.
        onPath_[number] = 0;
        return result;
    }

    std::span<const uint8_t> bytes_;
    int offsetSize_ = 0;
    int refSize_ = 0;
    uint64_t objects_ = 0;
    uint64_t tableOffset_ = 0;
    uint64_t valuesLeft_ = 0;
    uint64_t bytesLeft_ = 0;
    std::vector<uint8_t> onPath_;  // 1 while a container is being decoded
};

}  // namespace

// A new encoder for each call, so calls share no state. Throws when the value is nested too
// deeply.
std::vector<uint8_t> encode(const Value& value) { return Encoder().run(value); }

// The value returned owns its contents, so `bytes` may go once this returns.
Value decode(std::span<const uint8_t> bytes) { return Decoder(bytes).run(); }

}  // namespace varnel::PropertyList
