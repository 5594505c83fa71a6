#include "VarnelCore/Kinds/KindRules.h"

#include <algorithm>
#include <array>
#include <initializer_list>
#include <optional>
#include <vector>

#include "VarnelCore/Kinds/TypeTable.h"
#include "VarnelCore/Platform/Accounts.h"
#include "VarnelCore/Platform/Text.h"

namespace varnel::KindRules {
namespace {

// A list of paths matched as "equal to one, or below one". Comparison is by
// bytes and case-sensitive; every listed path is ASCII, where canonical
// equivalence and byte equality agree.
class PathSet {
public:
    PathSet(std::initializer_list<std::string_view> paths) {
        paths_.reserve(paths.size());
        below_.reserve(paths.size());
        for (std::string_view path : paths) {
            paths_.emplace_back(path);
            below_.emplace_back(std::string(path) + '/');
        }
    }

    bool matches(std::string_view path) const {
        for (const std::string& listed : paths_)
            if (path == listed) return true;
        for (const std::string& prefix : below_)
            if (path.starts_with(prefix)) return true;
        return false;
    }

    const std::vector<std::string>& paths() const { return paths_; }

private:
    std::vector<std::string> paths_;
    std::vector<std::string> below_;  // each path followed by "/"
};

// Sorted byte-wise for binary search.
constexpr std::array<std::string_view, 14> developerFolderNames{
    ".build", ".cxx", ".dart_tool", ".git", ".gradle", ".kotlin", ".next",
    ".venv", "DerivedData", "Pods", "SourcePackages", "__pycache__", "node_modules", "venv",
};

constexpr std::array<std::string_view, 20> developerExtensions{
    "a",   "aab",  "apk",  "bc",  "class", "d",   "dex",         "dylib", "gguf",      "hprof",
    "ipa", "jmod", "klib", "knm", "o",     "pcm", "safetensors", "so",    "swiftdeps", "swiftmodule",
};

// Self-contained Linux apps: one file holds the whole app.
constexpr std::array<std::string_view, 1> appExtensions{"appimage"};

constexpr bool sortedAndUnique(const std::string_view* first, const std::string_view* last) {
    for (const std::string_view* at = first; at + 1 < last; ++at)
        if (!(at[0] < at[1])) return false;
    return true;
}
static_assert(sortedAndUnique(developerFolderNames.begin(), developerFolderNames.end()));
static_assert(sortedAndUnique(developerExtensions.begin(), developerExtensions.end()));
static_assert(sortedAndUnique(appExtensions.begin(), appExtensions.end()));

// Every folder directly below /home is a home folder; root's home is /root;
// the password database may name others (see otherHomes).
constexpr std::string_view homePrefix = "/home/";
constexpr std::string_view rootHome = "/root/";
// The freedesktop.org home trash lies in the data home, which is app data;
// what people threw away is not.
constexpr std::string_view homeTrash = ".local/share/Trash";
// Each folder directly below /opt is one installed app (Linuxbrew's and
// Homebrew's prefixes below it stay developer).
constexpr std::string_view optPrefix = "/opt/";
constexpr std::string_view assetPrefix = "/System/Library/AssetsV2/com_apple_MobileAsset_";
constexpr std::string_view assetNameSuffix = "SimulatorRuntime";
constexpr std::string_view androidStudioCaches = "Library/Caches/Google/AndroidStudio";
constexpr std::string_view androidStudioSupport = "Library/Application Support/Google/AndroidStudio";

const PathSet& developerPrefixes() {
    static const PathSet set{"/opt/homebrew",  "/usr/local/Homebrew", "/Library/Developer",
                             "/home/linuxbrew", "/var/lib/docker",     "/var/lib/containers"};
    return set;
}

const PathSet& systemPrefixes() {
    // The operating system's own folders on Linux, with the package manager's
    // state, caches and logs, and those of the original layout.
    static const PathSet set{"/System",       "/Library",     "/private",     "/usr",         "/boot",
                             "/etc",          "/bin",         "/sbin",        "/lib",         "/lib32",
                             "/lib64",        "/libx32",      "/var/cache",   "/var/log",     "/var/lib/apt",
                             "/var/lib/dpkg"};
    return set;
}

// Installed apps outside any home: the system-wide Flatpak installation,
// apps with the runtimes that exist only to run them, as a user's own
// installation in the data home is app data as a whole.
const PathSet& appPrefixes() {
    static const PathSet set{"/var/lib/flatpak"};
    return set;
}

// Relative to a home folder.
const PathSet& homeDeveloperPaths() {
    static const PathSet set{
        ".gradle",
        ".konan",
        ".npm",
        ".android",
        ".m2",
        ".cargo",
        ".rustup",
        "go",
        ".cocoapods",
        ".pub-cache",
        ".nvm",
        ".yarn",
        ".pnpm-store",
        ".bun",
        ".deno",
        ".expo",
        ".swiftpm",
        ".dartServer",
        ".kotlin",
        ".omlx",
        ".ollama",
        ".lmstudio",
        ".cache/huggingface",
        ".cache/lm-studio",
        ".docker",
        "Library/Containers/com.docker.docker",
        "Library/Group Containers/group.com.docker",
        "Library/Developer",
        "Library/Android",
        "Library/org.swift.swiftpm",
        "Library/pnpm",
        "Library/Caches/JetBrains",
        "Library/Caches/CocoaPods",
        "Library/Caches/Homebrew",
        "Library/Caches/org.swift.swiftpm",
        "Library/Caches/ReactNative",
        "Library/Caches/Yarn",
        "Library/Caches/pip",
        "Library/Caches/node-gyp",
        "Library/Caches/com.apple.dt.Xcode",
        "Library/Application Support/JetBrains",
        "Library/Logs/JetBrains",
        // Linux homes: tool caches below the XDG folders, editors' servers,
        // rootless containers and the Android SDK.
        ".cache/pip",
        ".cache/go-build",
        ".cache/yarn",
        ".cache/node-gyp",
        ".cache/JetBrains",
        ".local/share/JetBrains",
        ".cache/ccache",
        ".ccache",
        ".cache/sccache",
        ".cache/bazel",
        ".vscode",
        ".vscode-server",
        ".local/share/containers",
        "Android",
        ".cache/Homebrew",
    };
    return set;
}

const PathSet& homeAppDataPaths() {
    static const PathSet set{"Library/Caches", "Library/Application Support", "Library/Containers",
                             "Library/Group Containers",
                             // The XDG cache, configuration and data homes, Flatpak's and
                             // snap's per-app folders.
                             ".cache", ".config", ".local/share", ".var/app", "snap"};
    return set;
}

// Homes the password database names outside /home and /root (those two
// rules already cover theirs), longest first so a home inside another wins.
// Read once; a home added later counts from the next start of the program.
const std::vector<std::string>& otherHomes() {
    static const std::vector<std::string> homes = [] {
        std::vector<std::string> result;
        for (std::string home : Accounts::peopleHomes(Accounts::all())) {
            while (home.size() > 1 && home.back() == '/') home.pop_back();
            const std::string_view view = home;
            const bool underHome = view.starts_with(homePrefix) &&
                                   view.find('/', homePrefix.size()) == std::string_view::npos &&
                                   view.size() > homePrefix.size();
            // /home itself as someone's home would hide every home below it.
            const bool homes = view == homePrefix.substr(0, homePrefix.size() - 1);
            if (underHome || homes || view == rootHome.substr(0, rootHome.size() - 1)) continue;
            result.push_back(std::move(home));
        }
        std::stable_sort(result.begin(), result.end(),
                         [](const std::string& a, const std::string& b) { return a.size() > b.size(); });
        return result;
    }();
    return homes;
}

// First components of every home-relative path above, sorted: the gate that
// keeps the home tables from being tried for most paths below a home.
const std::vector<std::string>& homeRuleRoots() {
    static const std::vector<std::string> roots = [] {
        std::vector<std::string> result;
        for (const PathSet* set : {&homeDeveloperPaths(), &homeAppDataPaths()})
            for (const std::string& path : set->paths()) result.push_back(path.substr(0, path.find('/')));
        std::sort(result.begin(), result.end());
        result.erase(std::unique(result.begin(), result.end()), result.end());
        return result;
    }();
    return roots;
}

bool isDeveloperFolder(std::string_view name) {
    if (std::binary_search(developerFolderNames.begin(), developerFolderNames.end(), name)) return true;
    if (name.ends_with(".noindex")) return true;
    // Five bytes of any letter case. No non-ASCII text of five bytes lower-cases
    // to "build", so an ASCII comparison is the full rule.
    if (name.size() != 5) return false;
    constexpr std::string_view build = "build";
    for (size_t i = 0; i < 5; ++i) {
        char c = name[i];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + ('a' - 'A'));
        if (c != build[i]) return false;
    }
    return true;
}

// The part of `path` below its home folder, when its first component may
// start one of the home rules.
std::optional<std::string_view> pathInHome(std::string_view path) {
    const std::optional<std::string_view> rest = homeRelative(path, otherHomes());
    if (!rest) return std::nullopt;
    const std::string_view root = rest->substr(0, rest->find('/'));
    const auto& roots = homeRuleRoots();
    if (!std::binary_search(roots.begin(), roots.end(), root, std::less<>{})) return std::nullopt;
    return rest;
}

bool inHomeTrash(std::string_view homeRest) {
    return homeRest.starts_with(homeTrash) &&
           (homeRest.size() == homeTrash.size() || homeRest[homeTrash.size()] == '/');
}

bool isDeveloperPath(std::string_view path, std::optional<std::string_view> homeRest) {
    if (developerPrefixes().matches(path)) return true;
    if (path.starts_with(assetPrefix)) {
        const std::string_view rest = path.substr(assetPrefix.size());
        if (rest.substr(0, rest.find('/')).ends_with(assetNameSuffix)) return true;
    }
    if (!homeRest) return false;
    // The Android Studio folders carry a version right after the name
    // (AndroidStudio2024.2), so they match as plain prefixes.
    return homeDeveloperPaths().matches(*homeRest) || homeRest->starts_with(androidStudioCaches) ||
           homeRest->starts_with(androidStudioSupport);
}

bool isASCII(std::string_view bytes) {
    for (char c : bytes)
        if (static_cast<unsigned char>(c) >= 0x80) return false;
    return true;
}

Kind cachedKind(std::string_view lowerExtension, KindCache& cache) {
    if (auto found = cache.find(lowerExtension); found != cache.end()) return found->second;
    const Kind kind = kindOfExtension(lowerExtension);
    cache.emplace(std::string(lowerExtension), kind);
    return kind;
}

}  // namespace

std::optional<std::string_view> homeRelative(std::string_view path, const std::vector<std::string>& otherHomes) {
    for (const std::string& home : otherHomes)
        if (path.size() > home.size() + 1 && path.starts_with(home) && path[home.size()] == '/')
            return path.substr(home.size() + 1);
    if (path.starts_with(rootHome)) return path.substr(rootHome.size());
    if (!path.starts_with(homePrefix)) return std::nullopt;
    const std::string_view afterHomes = path.substr(homePrefix.size());
    const size_t slash = afterHomes.find('/');
    if (slash == std::string_view::npos || slash == 0) return std::nullopt;
    return afterHomes.substr(slash + 1);
}

KindContext context(std::string_view name, std::string_view displayPath, KindContext parent) {
    if (parent == KindContext::developer || isDeveloperFolder(name)) return KindContext::developer;
    // Both path rules below a home share the home gate; work it out once.
    const std::optional<std::string_view> homeRest = pathInHome(displayPath);
    if (isDeveloperPath(displayPath, homeRest)) return KindContext::developer;
    // The home trash sits in the data home but holds the person's own items:
    // it takes no context from there, and what is inside it keeps its kinds.
    if (homeRest && inHomeTrash(*homeRest)) {
        if (name.ends_with(".app") || (parent == KindContext::apps && *homeRest != homeTrash))
            return KindContext::apps;
        return KindContext::none;
    }
    if (parent == KindContext::apps || name.ends_with(".app")) return KindContext::apps;
    if (homeRest && homeAppDataPaths().matches(*homeRest)) return KindContext::apps;
    if (appPrefixes().matches(displayPath)) return KindContext::apps;
    if (displayPath.starts_with(optPrefix) && displayPath.size() > optPrefix.size()) return KindContext::apps;
    if (parent == KindContext::system) return KindContext::system;
    if (systemPrefixes().matches(displayPath)) return KindContext::system;
    return KindContext::none;
}

Kind kindOfFile(const uint8_t* begin, const uint8_t* end, KindContext context, KindCache& cache) {
    if (context != KindContext::none) return kindOf(context);
    if (begin == nullptr || end <= begin) return Kind::other;
    const std::string_view name(reinterpret_cast<const char*>(begin), static_cast<size_t>(end - begin));
    const size_t dot = name.rfind('.');
    // Only the last dot counts: hidden names (.profile) and names ending in a
    // dot have no extension, and no earlier dot is tried.
    if (dot == std::string_view::npos || dot == 0 || dot + 1 == name.size()) return Kind::other;
    const std::string_view extension = name.substr(dot + 1);

    constexpr size_t stackLimit = 32;
    if (extension.size() <= stackLimit && isASCII(extension)) {
        char lower[stackLimit];
        for (size_t i = 0; i < extension.size(); ++i) {
            const char c = extension[i];
            lower[i] = c >= 'A' && c <= 'Z' ? static_cast<char>(c + ('a' - 'A')) : c;
        }
        return cachedKind(std::string_view(lower, extension.size()), cache);
    }
    // Long or non-ASCII: repair and lower-case by the full Unicode rules.
    return cachedKind(Text::lowercased(extension), cache);
}

Kind kindOfExtension(std::string_view extension) {
    if (std::binary_search(developerExtensions.begin(), developerExtensions.end(), extension)) return Kind::developer;
    if (std::binary_search(appExtensions.begin(), appExtensions.end(), extension)) return Kind::apps;
    const uint16_t classes = TypeTable::classes(extension);
    if (classes & TypeTable::audiovisual) return Kind::media;
    if (classes & TypeTable::image) return Kind::media;
    if (classes & (TypeTable::diskImage | TypeTable::installer)) return Kind::other;
    constexpr uint16_t documentClasses = TypeTable::text | TypeTable::pdf | TypeTable::presentation |
                                         TypeTable::spreadsheet | TypeTable::compositeContent | TypeTable::archive;
    if (classes & documentClasses) return Kind::documents;
    return Kind::other;
}

}  // namespace varnel::KindRules
