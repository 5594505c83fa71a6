#pragma once
// Binary property lists ("bplist00"): the encoding of the records that cross
// between the privileged helper and the application. A file is the 8-byte
// header, the objects, a table of object offsets and a 32-byte trailer; all
// numbers in it are big-endian.
//
// Supported objects: booleans, integers of -2^63 ... 2^64 - 1 (values above
// INT64_MAX use the 16-byte form), reals, data, strings (ASCII or UTF-16BE),
// arrays and dictionaries with string keys. Dates, UIDs, sets and null are
// refused. Strings are held as UTF-8; text that is not valid UTF-8 is written
// with each ill-formed sequence replaced by U+FFFD.
//
// Decoding trusts nothing: every offset, length and reference is checked
// against the file, nesting is limited, a reference cycle is refused, and the
// values produced by shared references are budgeted, so hostile input gives
// PropertyListError, never a crash, a hang or a read out of bounds.
//
// Values are plain data; the functions keep no state and run on any thread.

#include <concepts>
#include <cstdint>
#include <exception>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>
#include <vector>

namespace varnel {

class PropertyListError : public std::exception {
public:
    // `reason` is a lower-case fragment without a final full stop.
    explicit PropertyListError(std::string reason) : reason_(std::move(reason)) {}
    const std::string& reason() const { return reason_; }
    const char* what() const noexcept override { return reason_.c_str(); }

private:
    std::string reason_;
};

namespace PropertyList {

class Value;

// An integer of -2^63 ... 2^64 - 1. Equal values compare equal however they
// were made: the sign is part of the value, not of the type it came from.
class Integer {
public:
    constexpr Integer() = default;
    constexpr Integer(int64_t value) : bits_(uint64_t(value)), negative_(value < 0) {}
    constexpr Integer(uint64_t value) : bits_(value), negative_(false) {}

    bool negative() const { return negative_; }
    // The value when it fits the type, else nothing.
    std::optional<int64_t> asSigned() const {
        if (!negative_ && bits_ > uint64_t(INT64_MAX)) return std::nullopt;
        return int64_t(bits_);
    }
    std::optional<uint64_t> asUnsigned() const {
        if (negative_) return std::nullopt;
        return bits_;
    }
    // Two's-complement bits of a negative value, the value itself otherwise.
    uint64_t bits() const { return bits_; }

    bool operator==(const Integer&) const = default;

private:
    uint64_t bits_ = 0;
    bool negative_ = false;
};

struct Data {
    std::vector<uint8_t> bytes;
    bool operator==(const Data&) const = default;
};

using Array = std::vector<Value>;

// String keys to values, kept sorted by key bytes with no key twice. Order
// carries no meaning in a property list, so equality ignores how a
// dictionary was filled.
class Dictionary {
public:
    // Adds `key`, or replaces its value.
    void set(std::string key, Value value);
    // The value of `key`, or null.
    const Value* find(std::string_view key) const;

    size_t size() const { return keys_.size(); }
    bool empty() const { return keys_.empty(); }
    const std::string& key(size_t i) const { return keys_[i]; }
    const Value& value(size_t i) const;

    // From parallel lists in any order; of a key given twice the last value
    // wins, as in the system's own reader.
    static Dictionary fromEntries(std::vector<std::string> keys, std::vector<Value> values);

    bool operator==(const Dictionary& other) const;

private:
    std::vector<std::string> keys_;
    std::vector<Value> values_;
};

class Value {
public:
    enum class Type : uint8_t { boolean, integer, real, string, data, array, dictionary };

    Value() : v_(false) {}
    Value(bool value) : v_(value) {}
    template <std::integral T>
        requires(!std::same_as<T, bool>)
    Value(T value) : v_(std::is_signed_v<T> ? Integer(int64_t(value)) : Integer(uint64_t(value))) {}
    Value(Integer value) : v_(value) {}
    Value(double value) : v_(value) {}
    Value(std::string value) : v_(std::move(value)) {}
    Value(std::string_view value) : v_(std::string(value)) {}
    Value(const char* value) : v_(std::string(value)) {}
    Value(Data value) : v_(std::move(value)) {}
    Value(Array value) : v_(std::move(value)) {}
    Value(Dictionary value) : v_(std::move(value)) {}

    Type type() const { return Type(v_.index()); }

    // The value as T (bool, Integer, double, std::string, Data, Array or
    // Dictionary), or null when it holds another type.
    template <typename T>
    const T* as() const {
        return std::get_if<T>(&v_);
    }

    bool operator==(const Value&) const = default;

private:
    // Alternatives in the order of Type.
    std::variant<bool, Integer, double, std::string, Data, Array, Dictionary> v_;
};

inline const Value& Dictionary::value(size_t i) const { return values_[i]; }

// Deepest nesting of arrays and dictionaries, both ways.
inline constexpr int maxDepth = 64;

// The binary property list of `value`. Throws PropertyListError for a value
// nested deeper than maxDepth.
std::vector<uint8_t> encode(const Value& value);

// The top object of a binary property list. Throws PropertyListError with the
// reason for anything malformed, unsupported, cyclic, too deep, or producing
// far more values than the input could honestly describe.
Value decode(std::span<const uint8_t> bytes);

}  // namespace PropertyList
}  // namespace varnel
