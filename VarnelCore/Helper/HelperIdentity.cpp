/*
 * Derives the names and identity texts that both executables must compute alike, and converts
 * delete results to and from JSON. The names form a chain: the environment gives the application
 * identifier, the helper label adds a suffix to it, and the plist name and the two requirement
 * texts build on those. Each link is computed at its first use and then kept, so a later change of
 * the environment has no effect. For the results, encodeInParts relies on encode for single
 * records, and decode accepts the output of either, one array at a time.
 */
#include "VarnelCore/Helper/HelperIdentity.h"

#include <cstdlib>
#include <limits>

#include <nlohmann/json.hpp>

// The team identifier is a bare token (-DVARNEL_TEAM_IDENTIFIER=AB12CD34EF),
// turned into text here so the build needs no quoting.
#define VARNEL_TEXT_OF(token) #token
// The second macro is needed because # does not expand its argument: used directly, it would give
// the text VARNEL_TEAM_IDENTIFIER instead of the token defined for it.
#define VARNEL_TEXT(token) VARNEL_TEXT_OF(token)
#ifdef VARNEL_TEAM_IDENTIFIER
#define VARNEL_TEAM_TEXT VARNEL_TEXT(VARNEL_TEAM_IDENTIFIER)
#else
#define VARNEL_TEAM_TEXT "0000000000"
#endif

namespace varnel {

// sizeof counts the terminating null, so ten characters give 11. An identifier of another length
// stops the build.
static_assert(sizeof(VARNEL_TEAM_TEXT) == 11, "a team identifier has ten characters");

namespace HelperIdentity {

namespace {

constexpr std::string_view helperSuffix = ".Helper";

bool endsWith(std::string_view text, std::string_view tail) {
    return text.size() >= tail.size() && text.substr(text.size() - tail.size()) == tail;
}

}  // namespace

std::string appIdentifier(std::optional<std::string_view> identifier) {
    if (!identifier) return std::string(releaseAppIdentifier);
    std::string_view kept = *identifier;
    // The character after the released identifier must be a dot, so com.brennivald.Varnel.dev is
    // kept but com.brennivald.VarnelX falls back. The size comparison comes first and keeps the
    // index in range.
    bool ours = kept == releaseAppIdentifier ||
                (kept.size() > releaseAppIdentifier.size() && kept.substr(0, releaseAppIdentifier.size()) == releaseAppIdentifier &&
                 kept[releaseAppIdentifier.size()] == '.');
    if (!ours) return std::string(releaseAppIdentifier);
    // Only one suffix is removed: com.brennivald.Varnel.dev.Helper becomes
    // com.brennivald.Varnel.dev, the same answer that the application itself gets.
    if (endsWith(kept, helperSuffix)) kept.remove_suffix(helperSuffix.size());
    return std::string(kept);
}

const std::string& appIdentifier() {
    static const std::string value = [] {
        const char* fromEnvironment = std::getenv("VARNEL_APP_IDENTIFIER");
        // The null test has to come first, because building a string_view from a null pointer is
        // undefined.
        if (fromEnvironment == nullptr) return appIdentifier(std::nullopt);
        return appIdentifier(std::string_view(fromEnvironment));
    }();
    return value;
}

const std::string& helperLabel() {
    static const std::string value = appIdentifier() + std::string(helperSuffix);
    return value;
}

const std::string& plistName() {
    static const std::string value = helperLabel() + ".plist";
    return value;
}

std::string_view teamIdentifier() { return VARNEL_TEAM_TEXT; }

// Client and helper texts differ only in the identifier; the team part is the same in both. A
// change of the wording here changes what each side demands of the other.
std::string requirement(std::string_view identifier) {
    std::string text = "anchor apple generic and identifier \"";
    text += identifier;
    text += "\" and certificate leaf[subject.OU] = \"";
    text += teamIdentifier();
    text += '"';
    return text;
}

const std::string& clientRequirement() {
    static const std::string value = requirement(appIdentifier());
    return value;
}

const std::string& helperRequirement() {
    static const std::string value = requirement(helperLabel());
    return value;
}

}  // namespace HelperIdentity

namespace {

using json = nlohmann::json;

// Uses find because operator[] on a const object must not be given an absent key. The result
// refers into `object` and is valid only as long as that lives. `index` counts from 0 and serves
// the message alone.
const json& member(const json& object, const char* name, size_t index) {
    auto found = object.find(name);
    if (found == object.end())
        throw HelperDeleteResultError("result " + std::to_string(index) + " lacks \"" + name + "\"");
    return *found;
}

[[noreturn]] void wrongType(const char* name, size_t index) {
    throw HelperDeleteResultError("\"" + std::string(name) + "\" of result " + std::to_string(index) +
                                  " has the wrong type");
}

}  // namespace

std::string HelperDeleteResult::encode(const std::vector<HelperDeleteResult>& results) {
    json array = json::array();
    for (const HelperDeleteResult& result : results) {
        // A braced list of pairs that each start with a string becomes a JSON object, not an array
        // of arrays.
        array.push_back(json{{"path", result.path},
                             {"code", result.code},
                             {"reason", result.reason},
                             {"stillThere", result.stillThere}});
    }
    // Linux paths may hold any bytes, and the default error handler would throw on invalid UTF-8.
    // With `replace` one odd name cannot lose the whole list, but such a path does not decode to
    // its original bytes.
    return array.dump(-1, ' ', false, json::error_handler_t::replace);
}

std::vector<std::string> HelperDeleteResult::encodeInParts(const std::vector<HelperDeleteResult>& results,
                                                           size_t largest, size_t* leftOut) {
    std::vector<std::string> parts;
    std::string part = "[";
    size_t left = 0;
    for (const HelperDeleteResult& result : results) {
        // One record as an array of its own, without its brackets.
        std::string record = encode({result});
        record = record.substr(1, record.size() - 2);
        // The 2 stands for the brackets: with `largest` 100, a record of 98 bytes still fits a
        // part of its own and one of 99 is left out.
        if (record.size() + 2 > largest) {
            ++left;
            continue;
        }
        // `part` holds its opening bracket but not the closing one, so the sum adds a comma, the
        // record and a bracket. With `largest` 100 and records of 40, 40 and 30 bytes, the second
        // gives 41+1+40+1 = 83 and fits; the third gives 82+1+30+1 = 114, so the first part is
        // closed at 83 bytes and a new one begins.
        if (part.size() > 1 && part.size() + 1 + record.size() + 1 > largest) {
            parts.push_back(part + "]");
            part = "[";
        }
        if (part.size() > 1) part += ',';
        part += record;
    }
    // At least one part is always returned: with no results, or with all of them left out, it is
    // an empty array.
    if (part.size() > 1 || parts.empty()) parts.push_back(part + "]");
    if (leftOut) *leftOut = left;
    return parts;
}

std::vector<HelperDeleteResult> HelperDeleteResult::decode(std::string_view text) {
    // The last argument turns parse exceptions off, so bad text gives a discarded value. That is
    // tested before is_array, which would also fail for it and give the wrong message.
    const json array = json::parse(text.begin(), text.end(), nullptr, false);
    if (array.is_discarded()) throw HelperDeleteResultError("the results are not JSON");
    if (!array.is_array()) throw HelperDeleteResultError("the results are not an array");

    std::vector<HelperDeleteResult> results;
    results.reserve(array.size());
    for (size_t index = 0; index < array.size(); ++index) {
        const json& object = array[index];
        if (!object.is_object()) throw HelperDeleteResultError("result " + std::to_string(index) + " is not an object");
        // All four members are looked up before any type is checked, so a missing member is
        // reported ahead of a wrong type in the same object.
        const json& path = member(object, "path", index);
        const json& code = member(object, "code", index);
        const json& reason = member(object, "reason", index);
        const json& stillThere = member(object, "stillThere", index);

        HelperDeleteResult result;
        if (!path.is_string()) wrongType("path", index);
        result.path = path.get<std::string>();
        // is_number_integer holds for both signed and unsigned integers, never
        // for 1.0 or 1e3.
        if (!code.is_number_integer()) wrongType("code", index);
        // The parser stores integers without a minus sign as unsigned, so 13 comes this way and -1
        // takes the other branch. Comparing as uint64_t matters for huge values:
        // 18446744073709551615 read as int64_t would become -1 and pass as a refusal.
        if (code.is_number_unsigned()) {
            uint64_t value = code.get<uint64_t>();
            if (value > uint64_t(std::numeric_limits<int32_t>::max())) wrongType("code", index);
            result.code = int32_t(value);
        } else {
            int64_t value = code.get<int64_t>();
            if (value < std::numeric_limits<int32_t>::min() || value > std::numeric_limits<int32_t>::max())
                wrongType("code", index);
            result.code = int32_t(value);
        }
        if (!reason.is_string()) wrongType("reason", index);
        result.reason = reason.get<std::string>();
        // Only true and false are accepted; 0 or 1 counts as a wrong type.
        if (!stillThere.is_boolean()) wrongType("stillThere", index);
        result.stillThere = stillThere.get<bool>();
        results.push_back(std::move(result));
    }
    return results;
}

}  // namespace varnel
