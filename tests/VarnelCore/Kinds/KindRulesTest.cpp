/*
 * Checks how folder paths, file extensions and home folders lead to a kind. The folder tests walk
 * a path from the top and hand every step its parent's context, so a verdict high up reaches the
 * folders below unless a nearer rule changes it. The file tests pass such a context along with the
 * name: any but none settles the kind, and under none the last extension is lower-cased and looked
 * up. Those answers land in a cache the caller owns, and several tests read its keys to see what
 * form the extension took.
 */
#include "VarnelCore/Kinds/KindRules.h"

#include <gtest/gtest.h>
#include <unicode/locid.h>

#include <optional>
#include <string>
#include <vector>

namespace varnel {
namespace {

// Context of the folder at `path` as the walker reaches it: each folder from
// the top down takes its parent's context, starting from none.
KindContext contextOfPath(const std::string& path) {
    KindContext context = KindContext::none;
    size_t end = 0;
    // The path must start with a slash, because the byte at each component's boundary is skipped.
    // An empty path makes no step and gives none.
    while (end < path.size()) {
        const size_t start = end + 1;
        end = path.find('/', start);
        // The last component has no slash after it, so the path's end closes it.
        if (end == std::string::npos) end = path.size();
        // Each step passes the folder's name, its full path so far and the parent's context. For
        // /home/ann/.cache/pip the last step passes "pip", the whole path and the apps context
        // that .cache produced, and the answer is developer.
        context = KindRules::context(std::string_view(path).substr(start, end - start), path.substr(0, end), context);
    }
    return context;
}

// Turns a name into the byte range KindRules takes. The cache is passed in by reference, so a test
// can share one between calls, seed it or inspect it afterwards.
Kind kindOfFile(std::string_view name, KindContext context, KindCache& cache) {
    const auto* bytes = reinterpret_cast<const uint8_t*>(name.data());
    // An empty name goes in with a null start pointer, which the rows with an empty name exercise.
    return KindRules::kindOfFile(name.empty() ? nullptr : bytes, bytes + name.size(), context, cache);
}

TEST(KindRulesTest, FolderContexts) {
    using C = KindContext;
    // Rows often come in pairs, a match and a near miss: prefixes must end at a whole component,
    // so /Library/Developer is developer but /Library/DeveloperTools only system. Letter case
    // counts for some rules and not for others: BUILD matches, while Caches.NOINDEX and Thing.APP
    // do not. Where rules meet, developer wins over an app bundle, as for Foo.app inside
    // node_modules, and an app bundle wins over a system parent, as for Safari.app.
    const std::vector<std::pair<std::string, KindContext>> cases = {
        // Developer folder names.
        {"/Volumes/Work/Build", C::developer},
        {"/Volumes/Work/BUILD", C::developer},
        {"/Volumes/Work/Builds", C::none},
        {"/Volumes/Work/build2", C::none},
        {"/Volumes/Work/Caches.noindex", C::developer},
        {"/Volumes/Work/Caches.NOINDEX", C::none},
        {"/Volumes/Work/site/node_modules/left-pad", C::developer},
        {"/Volumes/Work/tool/__pycache__", C::developer},
        // Absolute developer and system prefixes.
        {"/Library/Developer", C::developer},
        {"/Library/Developer/CoreSimulator", C::developer},
        {"/Library/DeveloperTools", C::system},
        {"/opt/homebrew/Cellar", C::developer},
        {"/opt", C::none},
        {"/usr/local", C::system},
        {"/usr/local/Homebrew", C::developer},
        {"/usr/src/kernel/.git", C::developer},  // developer outranks a system parent
        {"/private/var/db", C::system},
        {"/Systemd", C::none},
        {"/System/Library/AssetsV2/com_apple_MobileAsset_iOSSimulatorRuntime", C::developer},
        {"/System/Library/AssetsV2/com_apple_MobileAsset_iOSSimulatorRuntime/abc/Contents", C::developer},
        {"/System/Library/AssetsV2/com_apple_MobileAsset_Font7", C::system},
        {"/System/Library/AssetsV2/com_apple_MobileAsset_Font7/SimulatorRuntime", C::system},
        // Below a home folder.
        {"/home/ann", C::none},
        {"/home/ann/Library", C::none},
        {"/home/ann/Library/Caches", C::apps},
        {"/home/ann/Library/Caches/Google", C::apps},
        {"/home/ann/Library/Caches/JetBrains", C::developer},
        {"/home/ann/Library/Caches/Google/AndroidStudio2024.2", C::developer},
        {"/home/ann/Library/Application Support/Google/AndroidStudio", C::developer},
        {"/home/ann/Library/Containers/com.docker.docker", C::developer},
        {"/home/ann/Library/Containers/com.docker.dockerx", C::apps},
        {"/home/ann/go", C::developer},
        {"/home/ann/gopher", C::none},
        {"/home/ann/.cache/huggingface/hub", C::developer},
        {"/home/ann/Documents/go", C::none},
        {"/home/Shared/.cargo/registry", C::developer},
        {"/homeX/ann/go", C::none},
        {"/root/.cargo", C::developer},
        {"/home/linuxbrew/.linuxbrew/Cellar", C::developer},
        {"/etc/systemd", C::system},
        {"/boot", C::system},
        {"/libexec", C::none},
        // Bundles.
        {"/home/ann/Projects/site/node_modules/Foo.app", C::developer},
        {"/Applications/Mail.app", C::apps},
        {"/Applications/Mail.app/Contents/Resources", C::apps},
        {"/System/Applications", C::system},
        {"/System/Applications/Safari.app/Contents/MacOS", C::apps},
        {"/Volumes/Work/Thing.APP", C::none},
    };
    // The path is printed on failure, as the contexts alone would not tell which row broke.
    for (const auto& [path, expected] : cases) EXPECT_EQ(contextOfPath(path), expected) << path;
}

TEST(KindRulesTest, LinuxPlaces) {
    using C = KindContext;
    // Contexts change on the way down. Below /home/ann, .local is none and .local/share is apps,
    // but Trash inside it goes back to none. A .cache folder in the trash stays none because that
    // rule is tied to the top of the home, while node_modules and app bundles are recognised by
    // name and still count there. Likewise /opt itself is none, a folder below it is apps, and a
    // .git inside that is developer.
    const std::vector<std::pair<std::string, KindContext>> cases = {
        // App data: the XDG folders, Flatpak's and snap's per-app folders.
        {"/home/ann/.cache", C::apps},
        {"/home/ann/.cache/mozilla/firefox", C::apps},
        {"/home/ann/.config", C::apps},
        {"/home/ann/.config/Code/User", C::apps},
        {"/home/ann/.local", C::none},
        {"/home/ann/.local/bin", C::none},
        {"/home/ann/.local/share", C::apps},
        {"/home/ann/.local/share/flatpak/app/org.gimp.GIMP", C::apps},
        {"/home/ann/.var", C::none},
        {"/home/ann/.var/app/org.gimp.GIMP/cache", C::apps},
        {"/home/ann/snap/firefox/common", C::apps},
        {"/home/ann/snapshots", C::none},
        {"/root/.config", C::apps},
        // The trash in the data home holds the person's own items.
        {"/home/ann/.local/share/Trash", C::none},
        {"/home/ann/.local/share/Trash/files/Holiday", C::none},
        {"/home/ann/.local/share/Trash/files/.cache", C::none},
        {"/home/ann/.local/share/Trash/files/Old.app/Contents", C::apps},
        {"/home/ann/.local/share/Trash/files/site/node_modules", C::developer},
        {"/home/ann/.local/share/Trashy", C::apps},
        // Developer caches inside app data, editors, containers, the Android SDK.
        {"/home/ann/.cache/pip/http", C::developer},
        {"/home/ann/.cache/go-build", C::developer},
        {"/home/ann/.cache/yarn/v6", C::developer},
        {"/home/ann/.cache/node-gyp", C::developer},
        {"/home/ann/.cache/JetBrains/IntelliJIdea2024.2", C::developer},
        {"/home/ann/.local/share/JetBrains/Toolbox", C::developer},
        {"/home/ann/.cache/ccache/0", C::developer},
        {"/home/ann/.ccache", C::developer},
        {"/home/ann/.cache/sccache", C::developer},
        {"/home/ann/.cache/bazel/_bazel_ann", C::developer},
        {"/home/ann/.vscode/extensions", C::developer},
        {"/home/ann/.vscode-server/bin", C::developer},
        {"/home/ann/.local/share/containers/storage", C::developer},
        {"/home/ann/Android/Sdk/system-images", C::developer},
        {"/home/ann/Androids", C::none},
        {"/home/ann/.cache/Homebrew/downloads", C::developer},
        {"/root/.cache/pip", C::developer},
        {"/var/lib/docker/overlay2", C::developer},
        {"/var/lib/containers/storage", C::developer},
        // System prefixes: the package manager's state, caches and logs.
        {"/var", C::none},
        {"/var/cache", C::system},
        {"/var/cache/apt/archives", C::system},
        {"/var/log/journal", C::system},
        {"/var/lib/apt/lists", C::system},
        {"/var/lib/dpkg/info", C::system},
        {"/var/lib", C::none},
        {"/var/lib/postgresql", C::none},
        {"/var/logs", C::none},
        // Installed apps: the system-wide Flatpak installation and each folder below /opt.
        {"/var/lib/flatpak/app/org.gimp.GIMP/current", C::apps},
        {"/var/lib/flatpak/runtime/org.gnome.Platform", C::apps},
        {"/var/lib/flatpakx", C::none},
        {"/opt", C::none},
        {"/opt/google/chrome", C::apps},
        {"/opt/zoom", C::apps},
        {"/opt/homebrew", C::developer},
        {"/opt/zoom/.git", C::developer},
        {"/optional/zoom", C::none},
    };
    for (const auto& [path, expected] : cases) EXPECT_EQ(contextOfPath(path), expected) << path;

    // An AppImage is an app wherever it lies; a folder of that name is not.
    KindCache cache;
    // Unlike the .app bundles above, this match ignores letter case, since file extensions are
    // lower-cased before the lookup.
    EXPECT_EQ(kindOfFile("Krita-5.2.AppImage", KindContext::none, cache), Kind::apps);
    EXPECT_EQ(kindOfFile("tool.appimage", KindContext::none, cache), Kind::apps);
    EXPECT_EQ(contextOfPath("/home/ann/Applications/Krita.AppImage"), C::none);
}

TEST(KindRulesTest, HomesOutsideHomeComeFromTheList) {
    // One home lies inside another here, and the inner one comes first in the list. These rows
    // therefore show the longer home winning for this order only.
    const std::vector<std::string> others{"/var/home/ann/inner", "/var/home/ann", "/srv/bob"};
    // The result is what follows the home and its slash. No value means the path is not below a
    // home, and the home itself counts as that too: /home/ann gives no value, but /home/ann/ gives
    // an empty string. A home must match whole components, so /var/home/anne is not taken for
    // /var/home/ann with an e left over.
    const std::vector<std::pair<std::string, std::optional<std::string>>> cases = {
        {"/home/ann/.cache", ".cache"},
        {"/home/ann", std::nullopt},
        {"/home/ann/", ""},
        {"/home/", std::nullopt},
        {"/root/.config", ".config"},
        {"/root", std::nullopt},
        {"/var/home/ann/.cache/pip", ".cache/pip"},
        {"/var/home/ann/inner/.config", ".config"},  // the longer home wins
        {"/var/home/ann", std::nullopt},
        {"/var/home/anne/.cache", std::nullopt},
        {"/srv/bob/snap", "snap"},
        {"/srv/bobby/snap", std::nullopt},
        {"/var/cache", std::nullopt},
    };
    for (const auto& [path, expected] : cases) {
        const auto rest = KindRules::homeRelative(path, others);
        // The result is copied into an optional string so that both sides have the same type, and
        // a missing value stays distinct from an empty one.
        EXPECT_EQ(rest ? std::optional<std::string>(*rest) : std::nullopt, expected) << path;
    }
}

TEST(KindRulesTest, FileKindsInANeutralFolder) {
    using K = Kind;
    // A dot with nothing after it gives an empty extension, so "pdf." is other, and "site.tar.gz"
    // is judged by gz alone.
    const std::vector<std::pair<std::string, Kind>> cases = {
        {"IMG_1.HEIC", K::media},
        {"Photo.JPG", K::media},
        {"clip.Mp4", K::media},
        {"report.pdf", K::documents},
        {"site.tar.gz", K::documents},  // only the last extension counts
        {"notes.txt", K::documents},
        {"Talk.key", K::documents},
        {"disk.dmg", K::other},  // disk images are not documents
        {"lib.a", K::developer},
        {"main.o", K::developer},
        {"model.safetensors", K::developer},
        {".DS_Store", K::other},
        {".profile", K::other},
        {"README", K::other},
        {"name.", K::other},
        {"pdf.", K::other},  // no earlier dot is tried
        {"archive.unknownext", K::other},
        {"", K::other},
    };
    // The rows share one cache, but no two have the same non-empty extension, so none of these is
    // answered from another row's entry.
    KindCache cache;
    for (const auto& [name, expected] : cases) EXPECT_EQ(kindOfFile(name, KindContext::none, cache), expected) << name;
}

TEST(KindRulesTest, AContextDecidesEveryFile) {
    KindCache cache;
    // By extension these would be media, developer and other. Each must give way to the folder's
    // context, even the empty name.
    for (const std::string name : {"Photo.JPG", "lib.a", "README", ""}) {
        EXPECT_EQ(kindOfFile(name, KindContext::apps, cache), Kind::apps) << name;
        EXPECT_EQ(kindOfFile(name, KindContext::system, cache), Kind::system) << name;
        EXPECT_EQ(kindOfFile(name, KindContext::developer, cache), Kind::developer) << name;
    }
    // A context settles the kind before any extension is looked up, so nothing may have been
    // stored.
    EXPECT_TRUE(cache.empty());
}

TEST(KindRulesTest, ExtensionKindsFollowTheDecisionOrder) {
    using K = Kind;
    // Extensions are given in lower case and without the dot, the form the cache keys have as
    // well. "app" and "framework" are other here: an app bundle is a folder and gets its kind from
    // its context, not from this table.
    const std::vector<std::pair<std::string, Kind>> cases = {
        {"a", K::developer},   {"so", K::developer},   {"class", K::developer}, {"ipa", K::developer},
        {"mp3", K::media},     {"mov", K::media},      {"png", K::media},       {"psd", K::media},
        {"iso", K::other},     {"vmdk", K::other},     {"txt", K::documents},   {"cpp", K::documents},
        {"pdf", K::documents}, {"pptx", K::documents}, {"numbers", K::documents}, {"docx", K::documents},
        {"zip", K::documents}, {"zst", K::documents},  {"app", K::other},       {"framework", K::other},
        {"", K::other},        {"xyz123", K::other},
    };
    for (const auto& [extension, expected] : cases)
        EXPECT_EQ(KindRules::kindOfExtension(extension), expected) << extension;
}

// Installers take the kind of the disk images apps come on elsewhere: not
// documents as archives are, nor apps; disk images stay other.
TEST(KindRulesTest, InstallersAndDiskImagesAreOtherAndArchivesDocuments) {
    using K = Kind;
    // "appimage" is the exception among the formats that deliver apps: it is apps itself, while
    // deb, rpm, snap and flatpak are other.
    const std::vector<std::pair<std::string, Kind>> cases = {
        {"deb", K::other},      {"rpm", K::other},        {"snap", K::other},      {"flatpak", K::other},
        {"flatpakref", K::other}, {"run", K::other},      {"msi", K::other},       {"pkg", K::other},
        {"iso", K::other},      {"img", K::other},        {"dmg", K::other},       {"tar", K::documents},
        {"gz", K::documents},   {"xz", K::documents},     {"7z", K::documents},    {"zip", K::documents},
        {"appimage", K::apps},
    };
    for (const auto& [extension, expected] : cases)
        EXPECT_EQ(KindRules::kindOfExtension(extension), expected) << extension;
    KindCache cache;
    // These names hold several dots, and only what follows the last one counts: DEB, iso and xz,
    // not the pieces of the version numbers.
    EXPECT_EQ(kindOfFile("code_1.90.2_amd64.DEB", KindContext::none, cache), K::other);
    EXPECT_EQ(kindOfFile("debian-12.5.0-amd64-netinst.iso", KindContext::none, cache), K::other);
    EXPECT_EQ(kindOfFile("linux-6.1.tar.xz", KindContext::none, cache), K::documents);
}

TEST(KindRulesTest, CacheHoldsOneEntryPerLowerCaseExtension) {
    KindCache cache;
    EXPECT_EQ(kindOfFile("A.JPG", KindContext::none, cache), Kind::media);
    EXPECT_EQ(kindOfFile("b.jpg", KindContext::none, cache), Kind::media);
    EXPECT_EQ(kindOfFile("c.Jpg", KindContext::none, cache), Kind::media);
    EXPECT_EQ(kindOfFile("x.nosuchext", KindContext::none, cache), Kind::other);  // other is cached too
    // Four calls leave two entries: the three spellings of jpg share one, and nosuchext has the
    // other.
    EXPECT_EQ(cache.size(), 2u);
    EXPECT_EQ(cache.count("jpg"), 1u);
    EXPECT_EQ(cache.count("nosuchext"), 1u);

    // A cached answer is used as it stands, without a new type lookup.
    KindCache seeded{{"jpg", Kind::system}};
    // A real lookup would give media, so getting system back proves that the seeded entry was
    // used.
    EXPECT_EQ(kindOfFile("x.JPG", KindContext::none, seeded), Kind::system);
    EXPECT_EQ(seeded.size(), 1u);

    // Extensions longer than any stack buffer still lower-case in full.
    const std::string longExtension(100, 'Q');
    EXPECT_EQ(kindOfFile("x." + longExtension, KindContext::none, cache), Kind::other);
    // The key must hold all 100 letters; a shortened one would make different long extensions
    // share an entry.
    EXPECT_EQ(cache.count(std::string(100, 'q')), 1u);
}

TEST(KindRulesTest, NonASCIIExtensionsLowerCaseWithoutTheUsersLocale) {
    // Under Turkish rules I would lower-case to dotless ı and INI would miss "ini".
    const icu::Locale saved = icu::Locale::getDefault();
    // ICU calls do nothing when handed a status that already holds an error, so it has to start
    // clean.
    UErrorCode status = U_ZERO_ERROR;
    icu::Locale::setDefault(icu::Locale("tr", "TR"), status);
    // Past this point the checks are EXPECTs, which carry on after a failure, so the restore at
    // the end is still reached.
    ASSERT_TRUE(U_SUCCESS(status));

    KindCache cache;
    EXPECT_EQ(kindOfFile("CONFIG.INI", KindContext::none, cache), Kind::documents);
    // İ is i with a combining dot above in the root locale, so İNİ is no "ini".
    EXPECT_EQ(kindOfFile("x.\xC4\xB0N\xC4\xB0", KindContext::none, cache), Kind::other);
    // Each İ, bytes C4 B0, becomes a plain i followed by the combining dot CC 87, and the key
    // keeps those dots. Turkish rules would give a bare i instead, and the name would wrongly
    // match "ini".
    EXPECT_EQ(cache.count("i\xCC\x87ni\xCC\x87"), 1u);
    // The Kelvin sign K lower-cases to an ASCII k by the full Unicode rules.
    EXPECT_EQ(kindOfFile("Slides.\xE2\x84\xAA" "EY", KindContext::none, cache), Kind::documents);
    // The three bytes of the Kelvin sign shrink to one, so the lower-cased text can be shorter
    // than the input. The literal above is split before EY because a hex escape takes in every hex
    // digit that follows, and E is one.
    EXPECT_EQ(cache.count("key"), 1u);

    // The status is still a success here, as the assertion above made sure, so this call is not
    // skipped.
    icu::Locale::setDefault(saved, status);
}

TEST(KindRulesTest, InvalidUTF8InExtensionsIsRepaired) {
    KindCache cache;
    // U+FFFD, the replacement character, in UTF-8.
    const std::string fffd = "\xEF\xBF\xBD";
    EXPECT_EQ(kindOfFile("x.\xFFjpg", KindContext::none, cache), Kind::other);
    // The bad byte is replaced, not dropped. Dropping it would leave "jpg" and make the file
    // media.
    EXPECT_EQ(cache.count(fffd + "jpg"), 1u);
    // Two different damaged bytes repair to the same extension and share its entry.
    EXPECT_EQ(kindOfFile("a.\xFE", KindContext::none, cache), Kind::other);
    EXPECT_EQ(kindOfFile("b.\xC3", KindContext::none, cache), Kind::other);
    // FE never occurs in UTF-8, and C3 opens a two-byte sequence that is cut off here. Either
    // becomes a single replacement character, so both names end at this key.
    EXPECT_EQ(cache.count(fffd), 1u);
    // The two keys are the one with jpg behind the replacement character and the bare one. This
    // has to be checked before the PNG lookup below, which adds a third.
    EXPECT_EQ(cache.size(), 2u);
    // Bad bytes before the last dot do not matter.
    EXPECT_EQ(kindOfFile("\xFF\xFE.PNG", KindContext::none, cache), Kind::media);
}

}  // namespace
}  // namespace varnel
