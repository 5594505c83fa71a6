/*
 * Finds the desktop entries that start a given program by scanning one folder, without descending
 * into it. Each candidate passes cheap checks on name and file type before its text is read, then
 * its Exec value is split into words and compared with the program. Unreadable or unparsable
 * entries are skipped, so one bad file doesn't end the scan.
 */
#include "VarnelCore/Find/AppLaunchers.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <memory>

#include "VarnelCore/Platform/DesktopEntry.h"
#include "VarnelCore/Platform/SmallFile.h"

namespace varnel::AppLaunchers {
namespace {

constexpr size_t entryLimit = 256 * 1024;

bool endsWith(std::string_view text, std::string_view tail) {
    return text.size() >= tail.size() && text.substr(text.size() - tail.size()) == tail;
}

}  // namespace

// Quotes join with the text around them: a"b c"d is the single word ab cd.
std::optional<std::vector<std::string>> execWords(std::string_view exec) {
    std::vector<std::string> words;
    std::string word;
    bool inWord = false;
    for (size_t i = 0; i < exec.size(); ++i) {
        const char c = exec[i];
        if (c == ' ' || c == '\t') {
            if (inWord) words.push_back(std::move(word));
            word.clear();
            inWord = false;
            continue;
        }
        // Set before the quote is handled, so "" yields an empty word.
        inWord = true;
        if (c != '"') {
            word += c;
            continue;
        }
        // A quoted run, up to the closing quote.
        bool closed = false;
        // Starts past the opening quote and ends on the closing one, which the outer loop then
        // steps over.
        for (++i; i < exec.size(); ++i) {
            const char q = exec[i];
            if (q == '"') {
                closed = true;
                break;
            }
            // Before any other character the backslash stays: "a\$b" gives a$b, but "a\xb" keeps
            // all four characters.
            if (q == '\\' && i + 1 < exec.size() && std::string_view("\"`$\\").find(exec[i + 1]) != std::string_view::npos)
                ++i;
            word += exec[i];
        }
        if (!closed) return std::nullopt;
    }
    if (inWord) words.push_back(std::move(word));
    return words;
}

bool runs(std::string_view text, std::string_view program) {
    // An empty program would otherwise match an Exec holding "".
    if (program.empty()) return false;
    const std::optional<std::string> exec = DesktopEntry::value(text, "Exec");
    if (!exec) return false;
    const auto words = execWords(*exec);
    // Any position counts, so env A=1 /opt/app matches /opt/app.
    return words && std::find(words->begin(), words->end(), program) != words->end();
}

std::vector<AppLauncher> of(const std::string& program, const std::string& folder) {
    std::vector<AppLauncher> found;
    const std::unique_ptr<DIR, int (*)(DIR*)> listing(::opendir(folder.c_str()), ::closedir);
    if (!listing) return found;
    while (const dirent* entry = ::readdir(listing.get())) {
        const std::string_view name = entry->d_name;
        // 8 is the length of ".desktop" itself, a name with nothing before the suffix.
        if (!endsWith(name, ".desktop") || name.size() == 8) continue;
        const std::string path = folder + "/" + std::string(name);
        struct stat info {};
        // lstat doesn't follow links, so a symbolic link to an entry is skipped.
        if (::lstat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) continue;
        const auto text = SmallFile::read(path, entryLimit);
        if (!text || !runs(*text, program)) continue;
        AppLauncher launcher;
        launcher.path = path;
        launcher.name = DesktopEntry::name(*text).value_or(std::string());
        launcher.icon = DesktopEntry::value(*text, "Icon").value_or(std::string());
        found.push_back(std::move(launcher));
    }
    // readdir promises no order.
    std::sort(found.begin(), found.end(), [](const AppLauncher& a, const AppLauncher& b) { return a.path < b.path; });
    return found;
}

std::vector<std::string> launchersOf(const std::string& appImage, const std::string& folder) {
    std::vector<std::string> paths;
    for (AppLauncher& launcher : of(appImage, folder)) paths.push_back(std::move(launcher.path));
    return paths;
}

}  // namespace varnel::AppLaunchers
