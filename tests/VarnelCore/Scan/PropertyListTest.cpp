/*
 * Checks the binary property list encoder and decoder in three ways: against each other, against
 * Python's plistlib, and against malformed bytes built by hand. One nested sample value feeds the
 * round trip, both Python directions and the truncation check. Values cross to and from Python as
 * JSON under a tagging that the C++ and Python helpers must share, so a change to one side needs
 * the same change in the other. The two Python tests skip themselves when python3 or its plistlib
 * cannot be run.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "VarnelCore/Scan/PropertyList.h"
#include "support/Command.h"
#include "support/TempFolder.h"

namespace varnel::test {
namespace {

using namespace PropertyList;
using nlohmann::json;

Dictionary dictionary(std::vector<std::pair<std::string, Value>> entries) {
    Dictionary d;
    for (auto& [key, value] : entries) d.set(key, std::move(value));
    return d;
}

// Every kind of value and every integer width, as one nested list.
Value sample() {
    Array integers;
    // The values sit in pairs on both sides of each width limit, such as 255 and 256 for one byte.
    // INT64_MAX + 1 and UINT64_MAX no longer fit a signed 64-bit number, so they test the
    // unsigned-only path.
    for (uint64_t v : {uint64_t(0), uint64_t(1), uint64_t(255), uint64_t(256), uint64_t(65535), uint64_t(65536),
                       uint64_t(UINT32_MAX), uint64_t(UINT32_MAX) + 1, uint64_t(INT64_MAX), uint64_t(INT64_MAX) + 1,
                       uint64_t(UINT64_MAX)}) {
        integers.emplace_back(v);
    }
    for (int64_t v : {int64_t(-1), int64_t(-128), int64_t(-65536), int64_t(INT32_MIN), int64_t(INT64_MIN)}) {
        integers.emplace_back(v);
    }
    // Plain ASCII and other text are stored differently, the latter as UTF-16, where the emoji
    // needs a surrogate pair. The 300 characters are too many for the four-bit count in an
    // object's first byte, so the length has to follow as an integer of its own.
    Array strings{Value(""), Value("ascii text"), Value("résumé"), Value("日本語のファイル"), Value("emoji \U0001F600 end"),
                  Value(std::string(300, 'x')), Value("tab\tnew\nline")};
    Array nested{Value(Array{}), Value(Dictionary{}),
                 Value(Array{Value(Array{Value(Array{Value(true)})}), Value(dictionary({{"deep", Value(Array{})}}))})};
    // A one-byte reference can number only 256 objects. The 300 strings all differ, so sharing
    // equal values could not bring the count back under that limit.
    Array many;
    for (int i = 0; i < 300; ++i) many.emplace_back("item " + std::to_string(i));  // two-byte references
    return dictionary({
        {"integers", Value(std::move(integers))},
        {"strings", Value(std::move(strings))},
        {"booleans", Value(Array{Value(true), Value(false)})},
        {"reals", Value(Array{Value(0.5), Value(-2.25), Value(1e300)})},
        {"data", Value(Array{Value(Data{}), Value(Data{{0, 1, 2, 0xFF, 0x80}}), Value(Data{std::vector<uint8_t>(40, 7)})})},
        {"nested", Value(std::move(nested))},
        {"many", Value(std::move(many))},
        {"ключ", Value("non-ASCII key")},
        {"", Value("empty key")},
    });
}

// The value as JSON both sides can write: dictionaries and data tagged, so
// that neither can pass for the other.
json toJSON(const Value& value) {
    switch (value.type()) {
    case Value::Type::boolean: return *value.as<bool>();
    case Value::Type::integer: {
        const Integer& i = *value.as<Integer>();
        // Signed is tried first, so negative numbers keep their sign. Only values above INT64_MAX,
        // which have no signed form, go on to the unsigned line.
        if (auto s = i.asSigned()) return *s;
        return *i.asUnsigned();
    }
    case Value::Type::real: return *value.as<double>();
    case Value::Type::string: return *value.as<std::string>();
    case Value::Type::data: {
        std::string hex;
        // Two digits per byte with the leading zero kept, as bytes.fromhex needs: 0, 1, 2, 0xFF,
        // 0x80 becomes "000102ff80". The buffer's third char is for the terminator.
        for (uint8_t b : value.as<Data>()->bytes) {
            char two[3];
            std::snprintf(two, sizeof two, "%02x", b);
            hex += two;
        }
        return json{{"x", hex}};
    }
    case Value::Type::array: {
        // Starts as an explicit array because a default json is null, and an empty list would then
        // come out as null instead of [].
        json array = json::array();
        for (const Value& item : *value.as<Array>()) array.push_back(toJSON(item));
        return array;
    }
    case Value::Type::dictionary: {
        json object = json::object();
        const Dictionary& d = *value.as<Dictionary>();
        for (size_t i = 0; i < d.size(); ++i) object[d.key(i)] = toJSON(d.value(i));
        return json{{"d", object}};
    }
    }
    // Each case above returns, so only a type without a case gets here.
    return nullptr;
}

// The same tagging in Python, both ways.
const char* pythonHelpers =
    "import plistlib, json, sys\n"
    "def out(v):\n"
    "    if isinstance(v, dict): return {'d': {k: out(x) for k, x in v.items()}}\n"
    "    if isinstance(v, bytes): return {'x': v.hex()}\n"
    "    if isinstance(v, list): return [out(x) for x in v]\n"
    "    return v\n"
    "def back(v):\n"
    "    if isinstance(v, dict) and 'd' in v: return {k: back(x) for k, x in v['d'].items()}\n"
    "    if isinstance(v, dict): return bytes.fromhex(v['x'])\n"
    "    if isinstance(v, list): return [back(x) for x in v]\n"
    "    return v\n";

bool havePython() { return firstLine("python3 -c 'import plistlib; print(1)'").has_value(); }

// Returns only the first line printed, so a body must put its whole result on one line; no output
// gives "". The arguments are appended unquoted, which lets one string carry several paths but
// means no path may contain a space.
std::string runPython(const std::string& folder, const std::string& body, const std::string& args) {
    const std::string script = folder + "/script.py";
    // The stream is a temporary, so the script is flushed and closed at the end of this statement,
    // before python3 opens it.
    std::ofstream(script) << pythonHelpers << body;
    return firstLine("python3 " + script + " " + args).value_or("");
}

void writeFile(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

// Stream buffer iterators take the bytes raw, without skipping whitespace. A file that cannot be
// opened gives an empty vector, which decode refuses.
std::vector<uint8_t> readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(PropertyList, RoundTripsEveryKindOfValue) {
    const std::vector<Value> values{sample(), Value(Array{}), Value(Dictionary{}), Value("top-level string"),
                                    Value(uint64_t(UINT64_MAX)), Value(int64_t(INT64_MIN)), Value(false)};
    for (const Value& value : values) {
        const std::vector<uint8_t> bytes = encode(value);
        EXPECT_EQ(decode(bytes), value) << toJSON(value).dump();
    }
    // The Integer is copied out while the decoded temporary is still alive.
    const Integer max = *decode(encode(Value(uint64_t(UINT64_MAX)))).as<Integer>();
    EXPECT_EQ(max.asUnsigned(), UINT64_MAX);
    EXPECT_FALSE(max.asSigned());
    EXPECT_EQ(decode(encode(Value(-5))).as<Integer>()->asSigned(), -5);
}

TEST(PropertyList, PythonReadsWhatWeWrite) {
    if (!havePython()) GTEST_SKIP() << "python3 is not available";
    TempFolder folder;
    const Value value = sample();
    writeFile(folder / "ours.plist", encode(value));
    const std::string printed = runPython(
        folder.path(),
        "with open(sys.argv[1], 'rb') as f: v = plistlib.load(f, fmt=plistlib.FMT_BINARY)\n"
        "print(json.dumps(out(v)))\n",
        folder / "ours.plist");
    ASSERT_FALSE(printed.empty()) << "python could not read our list";
    // Compared as parsed JSON, not as text, because json.dumps escapes non-ASCII characters and
    // spaces its output differently from dump().
    EXPECT_EQ(json::parse(printed), toJSON(value));
}

TEST(PropertyList, WeReadWhatPythonWrites) {
    if (!havePython()) GTEST_SKIP() << "python3 is not available";
    TempFolder folder;
    const Value value = sample();
    std::ofstream(folder / "value.json") << toJSON(value).dump();
    // Python shares equal scalars between references, so this also reads
    // objects referenced many times.
    const std::string done = runPython(
        folder.path(),
        "with open(sys.argv[1]) as f: v = back(json.load(f))\n"
        "with open(sys.argv[2], 'wb') as f: plistlib.dump(v, f, fmt=plistlib.FMT_BINARY)\n"
        "with open(sys.argv[3], 'wb') as f: plistlib.dump(list(range(70000)), f, fmt=plistlib.FMT_BINARY)\n"
        "print('ok')\n",
        folder / "value.json " + folder / "python.plist " + folder / "long.plist");
    ASSERT_EQ(done, "ok");
    // plistlib sorts keys by default, so this match also depends on Dictionary equality ignoring
    // order.
    EXPECT_EQ(decode(readFile(folder / "python.plist")), value);
    const Value long_ = decode(readFile(folder / "long.plist"));
    ASSERT_TRUE(long_.as<Array>());
    // The list and its 70000 different numbers make 70001 objects, more than the 65536 that
    // two-byte references can tell apart.
    ASSERT_EQ(long_.as<Array>()->size(), 70000u);
    EXPECT_EQ(long_.as<Array>()->back(), Value(69999));
}

// A list from raw object bytes, one-byte offsets and references.
std::vector<uint8_t> rawList(const std::vector<std::vector<uint8_t>>& objects, uint64_t top = 0,
                             uint64_t claimedObjects = 0) {
    std::vector<uint8_t> bytes{'b', 'p', 'l', 'i', 's', 't', '0', '0'};
    std::vector<uint8_t> offsets;
    for (const auto& object : objects) {
        // An offset must fit one byte, so objects have to start below 256. The longest list here,
        // the chain of 70 arrays, has its last object at 8 + 70 * 2 = 148.
        offsets.push_back(uint8_t(bytes.size()));
        bytes.insert(bytes.end(), object.begin(), object.end());
    }
    const uint64_t table = bytes.size();
    bytes.insert(bytes.end(), offsets.begin(), offsets.end());
    // Start of the 32-byte trailer: the last two bytes give the offset and reference sizes, and
    // three big-endian 8-byte numbers follow. For the single object 0x09, the object lies at 8,
    // the table at 9, and the list is 42 bytes long.
    const uint8_t sizes[8] = {0, 0, 0, 0, 0, 0, 1, 1};
    bytes.insert(bytes.end(), sizes, sizes + 8);
    auto put = [&bytes](uint64_t v) {
        for (int k = 7; k >= 0; --k) bytes.push_back(uint8_t(v >> (8 * k)));
    };
    // Zero stands for the true count, so a list claiming no objects cannot be built this way.
    put(claimedObjects ? claimedObjects : objects.size());
    put(top);
    put(table);
    return bytes;
}

TEST(PropertyList, RefusesHostileInput) {
    // A chain of arrays each holding the next one twice: 2^40 values from
    // a few hundred bytes unless shared references are budgeted.
    std::vector<std::vector<uint8_t>> doubling;
    for (uint8_t i = 0; i < 40; ++i) doubling.push_back({0xA2, uint8_t(i + 1), uint8_t(i + 1)});
    // Object 40 ends the chain. Without it the last pair would be refused for a bad reference, and
    // the budget would go untested.
    doubling.push_back({0x09});
    std::vector<std::vector<uint8_t>> deep;
    // One item per array keeps the number of values small, so that depth is the only reason to
    // refuse. The chain has to stay longer than maxDepth.
    for (uint8_t i = 0; i < 70; ++i) deep.push_back({0xA1, uint8_t(i + 1)});
    deep.push_back({0x09});

    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
    };
    const std::vector<Case> cases{
        {"empty", {}},
        {"no header", std::vector<uint8_t>(64, 0)},
        {"array holding itself", rawList({{0xA1, 0}})},
        {"two arrays holding each other", rawList({{0xA1, 1}, {0xA1, 0}})},
        {"dictionary whose value is itself", rawList({{0xD1, 1, 0}, {0x51, 'k'}})},
        {"nested too deeply", rawList(deep)},
        {"references doubling", rawList(doubling)},
        {"reference past the objects", rawList({{0xA1, 5}})},
        {"top object past the objects", rawList({{0x09}}, 3)},
        {"more objects than offsets", rawList({{0x09}}, 0, 50)},
        {"string longer than the data", rawList({{0x5F, 0x10, 0xF0, 'a'}})},
        {"array count of 2^64 - 1", rawList({{0xAF, 0x13, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}})},
        {"count that is no integer", rawList({{0x5F, 0x51, 'a'}})},
        {"ascii string with a high byte", rawList({{0x52, 'a', 0xE9}})},
        {"unpaired surrogate", rawList({{0x61, 0xD8, 0x00}})},
        {"date", rawList({{0x33, 0, 0, 0, 0, 0, 0, 0, 0}})},
        {"uid", rawList({{0x80, 1}})},
        {"32-byte integer", rawList({{0x15, 0}})},
        {"16-byte integer above 2^64", rawList({{0x14, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0}})},
        {"truncated 8-byte integer", rawList({{0x13, 1, 2}})},
        {"key that is no string", rawList({{0xD1, 1, 1}, {0x10, 3}})},
    };
    for (const Case& c : cases) EXPECT_THROW(decode(c.bytes), PropertyListError) << c.name;

    // Every cut of a valid list fails cleanly (the trailer moves with it).
    const std::vector<uint8_t> valid = encode(sample());
    // Stops short of the full size, because the whole list decodes and would not throw.
    for (size_t size = 0; size < valid.size(); size += 7) {
        EXPECT_THROW(decode(std::span(valid.data(), size)), PropertyListError) << size;
    }
    // Nesting at the limit is fine; one more level is refused when writing.
    Value nested(Array{});
    // Counts from 1 because the value is already one array: a limit of 3 would take two wraps and
    // end three deep.
    for (int i = 1; i < maxDepth; ++i) nested = Value(Array{nested});
    EXPECT_EQ(decode(encode(nested)), nested);
    EXPECT_THROW(encode(Value(Array{nested})), PropertyListError);
}

TEST(PropertyList, DictionaryKeepsOneValuePerKeyAndIgnoresOrder) {
    EXPECT_EQ(dictionary({{"b", Value(1)}, {"a", Value(2)}}), dictionary({{"a", Value(2)}, {"b", Value(1)}}));
    // A list that names a key twice reads as the system's reader reads it: the last wins.
    const Value twice = decode(rawList({{0xD2, 1, 1, 2, 3}, {0x51, 'k'}, {0x10, 1}, {0x10, 2}}));
    // Object 0 lists its key references first, 1 and 1, then its value references, 2 and 3. It
    // therefore reads as k = 1, then k = 2, and one entry holding 2 must remain.
    ASSERT_TRUE(twice.as<Dictionary>());
    EXPECT_EQ(twice.as<Dictionary>()->size(), 1u);
    EXPECT_EQ(*twice.as<Dictionary>()->find("k"), Value(2));
    // Text that is not UTF-8 crosses with U+FFFD in place of the bad bytes.
    EXPECT_EQ(decode(encode(Value(std::string("bad\xff" "end")))), Value("bad\xEF\xBF\xBD" "end"));
}

}  // namespace
}  // namespace varnel::test
