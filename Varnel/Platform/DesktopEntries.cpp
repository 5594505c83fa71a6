/*
 * Turns the desktop entry files and mimeapps.list files on disk into an ordered list of
 * applications for a MIME type, and one application's Exec value into ready argument lists.
 * forType collects the association choices, maps each desktop file ID to one file, and passes
 * those files to read, which parses and filters them. The Entry that comes out is what
 * commandLines needs: it splits Exec into words first and expands field codes afterwards, so a
 * file name is never split or unquoted. Nothing is cached, so every call reads the environment and
 * the files again.
 */
#include "Varnel/Platform/DesktopEntries.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <map>
#include <set>

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QLocale>
#include <QUrl>

namespace varnel::DesktopEntries {
namespace {

// Desktop entries and association lists are a few kilobytes; anything far
// larger is not one.
constexpr qint64 largestFile = 1 << 20;

// An unset variable reads as an empty string, which is not an absolute path, so unset, empty and
// relative values all end in the fallback.
QString environmentFolder(const char* name, const QString& fallback) {
    const QString value = qEnvironmentVariable(name);
    return QDir::isAbsolutePath(value) ? value : fallback;
}

// Relative parts are dropped one by one: "share:/opt/share" gives just /opt/share. The fallback
// replaces the whole list, and only when no part is left.
QStringList environmentFolders(const char* name, const QStringList& fallback) {
    QStringList folders;
    for (const QString& folder : qEnvironmentVariable(name).split(QLatin1Char(':'), Qt::SkipEmptyParts)) {
        if (QDir::isAbsolutePath(folder)) folders.push_back(folder);
    }
    return folders.isEmpty() ? fallback : folders;
}

// The text of a regular file of sane size, without following a FIFO or a
// device into a read that may never end.
std::optional<QByteArray> readSmallFile(const QString& path) {
    struct stat status {};
    const QByteArray native = QFile::encodeName(path);
    // stat follows symbolic links, so a link to a regular file is accepted. The check comes before
    // the open because opening a FIFO could already block.
    if (::stat(native.constData(), &status) != 0 || !S_ISREG(status.st_mode) || status.st_size > largestFile) {
        return std::nullopt;
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
    // Asks for one byte more than allowed: a file that grew after the stat then shows up as
    // largestFile + 1 bytes and is refused instead of being cut short.
    QByteArray bytes = file.read(largestFile + 1);
    if (bytes.size() > largestFile) return std::nullopt;
    return bytes;
}

// The string escapes of a desktop entry's values: \s \n \t \r \\.
QString unescape(const QString& value) {
    QString out;
    out.reserve(value.size());
    for (qsizetype i = 0; i < value.size(); ++i) {
        const QChar c = value[i];
        // A lone backslash at the end has nothing to escape and is kept. Each pair is consumed in
        // one pass, so an escaped backslash followed by "s" gives a backslash and an "s", not a
        // space.
        if (c != QLatin1Char('\\') || i + 1 == value.size()) {
            out.push_back(c);
            continue;
        }
        const QChar next = value[++i];
        switch (next.unicode()) {
        case 's': out.push_back(QLatin1Char(' ')); break;
        case 'n': out.push_back(QLatin1Char('\n')); break;
        case 't': out.push_back(QLatin1Char('\t')); break;
        case 'r': out.push_back(QLatin1Char('\r')); break;
        case '\\': out.push_back(QLatin1Char('\\')); break;
        // An unknown escape keeps both characters, so a later stage still sees the backslash.
        default:
            out.push_back(c);
            out.push_back(next);
        }
    }
    return out;
}

// The keys of one group of a desktop-style file, values unescaped.
std::map<QString, QString> group(const QByteArray& bytes, const QString& wanted) {
    std::map<QString, QString> keys;
    bool inside = false;
    // Only the first group with the wanted name is read; the next header of any kind ends it.
    // Lines before it are skipped, and a missing group gives an empty map.
    for (const QByteArray& raw : bytes.split('\n')) {
        const QString line = QString::fromUtf8(raw).trimmed();
        if (line.isEmpty() || line.startsWith(QLatin1Char('#'))) continue;
        if (line.startsWith(QLatin1Char('['))) {
            if (inside) break;  // the group ended
            inside = line == QLatin1Char('[') + wanted + QLatin1Char(']');
            continue;
        }
        if (!inside) continue;
        const qsizetype equals = line.indexOf(QLatin1Char('='));
        // Skips lines without "=" and lines with nothing before it. Later equals signs belong to
        // the value, so "Exec=app --x=1" gives the value "app --x=1".
        if (equals <= 0) continue;
        const QString key = line.left(equals).trimmed();
        // The first of two equal keys wins. Trimming comes before unescaping, so a leading space
        // written as \s survives.
        if (!keys.count(key)) keys[key] = unescape(line.mid(equals + 1).trimmed());
    }
    return keys;
}

// The usual closing semicolon adds no empty item: "text/plain;text/html;" gives two.
QStringList list(const QString& value) { return value.split(QLatin1Char(';'), Qt::SkipEmptyParts); }

// Tries the most specific key first: for de_AT that is Name[de_AT], then Name[de], then Name. An
// empty translation counts as missing, and the result is empty when none has text.
QString localized(const std::map<QString, QString>& keys, const QString& key) {
    const QString locale = QLocale::system().name();  // "de_AT"
    const QString language = locale.section(QLatin1Char('_'), 0, 0);
    for (const QString& name : {key + QLatin1Char('[') + locale + QLatin1Char(']'),
                                key + QLatin1Char('[') + language + QLatin1Char(']'), key}) {
        const auto found = keys.find(name);
        if (found != keys.end() && !found->second.isEmpty()) return found->second;
    }
    return {};
}

// A name with a slash must be absolute, since a relative one would depend on the working
// directory; a bare name is looked up in PATH. The regular file test is needed because a directory
// that may be entered also passes X_OK.
bool runnable(const QString& program) {
    if (program.isEmpty()) return false;
    const auto executable = [](const QString& path) {
        struct stat status {};
        const QByteArray native = QFile::encodeName(path);
        return ::stat(native.constData(), &status) == 0 && S_ISREG(status.st_mode) &&
               ::access(native.constData(), X_OK) == 0;
    };
    if (program.contains(QLatin1Char('/'))) return QDir::isAbsolutePath(program) && executable(program);
    for (const QString& folder : qEnvironmentVariable("PATH").split(QLatin1Char(':'), Qt::SkipEmptyParts)) {
        if (executable(folder + QLatin1Char('/') + program)) return true;
    }
    return false;
}

// Desktop file ID → file, the first folder that has it winning.
std::map<QString, QString> entryFiles(const QStringList& folders) {
    std::map<QString, QString> files;
    for (const QString& folder : folders) {
        QDirIterator it(folder, {QStringLiteral("*.desktop")}, QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = it.next();
            QString id = QDir(folder).relativeFilePath(path);
            // The ID joins subfolders with hyphens: kde/viewer.desktop under a folder becomes
            // kde-viewer.desktop, the form association lists use.
            id.replace(QLatin1Char('/'), QLatin1Char('-'));
            // emplace leaves an existing ID alone, so folders must come most important first. A
            // user's file thus masks the system's file of the same ID even when read later rejects
            // it, which is how Hidden=true takes an application away.
            files.emplace(id, path);
        }
    }
    return files;
}

struct Associations {
    QStringList defaults, added;
    std::set<QString> removed;
};

// Files are the outer loop and types the inner one, so the first file's choices for an inherited
// type still come before the second file's choices for the main type. Repeated IDs stay in the
// lists; forType filters them.
Associations associationsFor(const QStringList& types, const QStringList& files) {
    Associations found;
    for (const QString& path : files) {
        const std::optional<QByteArray> bytes = readSmallFile(path);
        if (!bytes) continue;
        const auto defaults = group(*bytes, QStringLiteral("Default Applications"));
        const auto added = group(*bytes, QStringLiteral("Added Associations"));
        const auto removed = group(*bytes, QStringLiteral("Removed Associations"));
        for (const QString& type : types) {
            if (auto it = removed.find(type); it != removed.end()) {
                // Removals go into one set over all files and types, complete before forType looks
                // at any candidate.
                for (const QString& id : list(it->second)) found.removed.insert(id);
            }
            if (auto it = defaults.find(type); it != defaults.end()) found.defaults += list(it->second);
            if (auto it = added.find(type); it != added.end()) found.added += list(it->second);
        }
    }
    return found;
}

}  // namespace

QStringList applicationFolders() {
    QStringList folders{environmentFolder("XDG_DATA_HOME", QDir::homePath() + QStringLiteral("/.local/share"))};
    folders += environmentFolders("XDG_DATA_DIRS", {QStringLiteral("/usr/local/share"), QStringLiteral("/usr/share")});
    for (QString& folder : folders) folder += QStringLiteral("/applications");
    return folders;
}

QStringList associationFiles() {
    QStringList folders{environmentFolder("XDG_CONFIG_HOME", QDir::homePath() + QStringLiteral("/.config"))};
    folders += environmentFolders("XDG_CONFIG_DIRS", {QStringLiteral("/etc/xdg")});
    // These folders already end in /applications, so their mimeapps.list lies beside the entries.
    folders += applicationFolders();
    QStringList files;
    for (const QString& folder : folders) files.push_back(folder + QStringLiteral("/mimeapps.list"));
    return files;
}

std::optional<Entry> read(const QString& path, const QString& id) {
    const std::optional<QByteArray> bytes = readSmallFile(path);
    if (!bytes) return std::nullopt;
    // Only the main group counts: the Name and Exec of an additional action stand in groups of
    // their own and must not mix in.
    const auto keys = group(*bytes, QStringLiteral("Desktop Entry"));
    // An absent key and an empty one look the same to the checks below.
    const auto value = [&](const char* key) {
        const auto found = keys.find(QLatin1String(key));
        return found == keys.end() ? QString() : found->second;
    };
    if (value("Type") != QLatin1String("Application")) return std::nullopt;
    if (value("Hidden") == QLatin1String("true")) return std::nullopt;
    Entry entry;
    entry.id = id;
    entry.path = path;
    entry.exec = value("Exec");
    if (entry.exec.isEmpty()) return std::nullopt;
    const QString tryExec = value("TryExec");
    if (!tryExec.isEmpty() && !runnable(tryExec)) return std::nullopt;
    entry.name = localized(keys, QStringLiteral("Name"));
    entry.icon = value("Icon");
    entry.mimeTypes = list(value("MimeType"));
    return entry;
}

// Candidates come in three rounds, defaults, added associations and the rest, and all pass through
// take, which alone enforces the limit, the removals and the ban on repeats.
std::vector<Entry> forType(const QString& mimeType, const QStringList& alsoTypes, size_t limit,
                           const QStringList& folders, const QStringList& associations) {
    QStringList types{mimeType};
    types += alsoTypes;
    const Associations chosen = associationsFor(types, associations);
    const std::map<QString, QString> files = entryFiles(folders);

    std::vector<Entry> ordered;
    std::set<QString> taken;
    // With `known` the entry was already parsed and is copied; otherwise it is read here. An ID
    // without a usable file is skipped and uses up none of the limit.
    const auto take = [&](const QString& id, const Entry* known) {
        if (ordered.size() >= limit || taken.count(id) || chosen.removed.count(id)) return;
        std::optional<Entry> entry;
        if (known) {
            entry = *known;
        } else if (auto file = files.find(id); file != files.end()) {
            entry = read(file->second, id);
        }
        if (!entry) return;
        taken.insert(id);
        ordered.push_back(std::move(*entry));
    };
    for (const QString& id : chosen.defaults) take(id, nullptr);
    for (const QString& id : chosen.added) take(id, nullptr);

    // Every other entry that lists one of the types, by name.
    std::vector<Entry> others;
    // Skips what the first two rounds took before reading it. Defaults and added associations are
    // not asked to list the type themselves; these entries are.
    for (const auto& [id, path] : files) {
        if (taken.count(id) || chosen.removed.count(id)) continue;
        std::optional<Entry> entry = read(path, id);
        if (!entry) continue;
        const bool lists = std::any_of(types.begin(), types.end(),
                                       [&](const QString& type) { return entry->mimeTypes.contains(type); });
        if (lists) others.push_back(std::move(*entry));
    }
    // The whole remainder is sorted before the limit cuts it, so the cut follows names and not
    // IDs. Equal names keep the map's ID order.
    std::stable_sort(others.begin(), others.end(), [](const Entry& a, const Entry& b) {
        return QString::localeAwareCompare(a.name, b.name) < 0;
    });
    for (const Entry& entry : others) take(entry.id, &entry);
    return ordered;
}

namespace {

struct Word {
    QString text;
    bool quoted = false;  // held a quoted part, where field codes may not stand
};

// Works on a value whose string escapes are already resolved, so quoting is the second layer of
// escaping. Adjoining parts make one word: app "a b"c gives "app" and "a bc", the latter marked as
// quoted. Outside quotes a backslash is an ordinary character.
std::optional<std::vector<Word>> words(const QString& exec) {
    std::vector<Word> found;
    Word word;
    bool quoted = false, inWord = false;
    for (qsizetype i = 0; i < exec.size(); ++i) {
        const QChar c = exec[i];
        if (quoted) {
            if (c == QLatin1Char('\\') && i + 1 < exec.size() && QStringLiteral("\"`$\\").contains(exec[i + 1])) {
                word.text.push_back(exec[++i]);
            } else if (c == QLatin1Char('"')) {
                quoted = false;
            } else {
                word.text.push_back(c);
            }
            continue;
        }
        if (c == QLatin1Char(' ') || c == QLatin1Char('\t')) {
            if (inWord) found.push_back(word);
            word = Word{};
            inWord = false;
            continue;
        }
        // Set before the quote is looked at, so "" still counts as a word and becomes an empty
        // argument.
        inWord = true;
        if (c == QLatin1Char('"')) {
            quoted = true;
            word.quoted = true;
        } else {
            word.text.push_back(c);
        }
    }
    if (quoted) return std::nullopt;
    if (inWord) found.push_back(word);
    return found;
}

}  // namespace

// Field codes stay as they are: "viewer %U" gives "viewer" and "%U".
std::optional<QStringList> splitExec(const QString& exec) {
    const auto split = words(exec);
    if (!split) return std::nullopt;
    QStringList out;
    for (const Word& word : *split) out.push_back(word.text);
    return out;
}

std::vector<QStringList> commandLines(const Entry& entry, const std::vector<std::string>& files) {
    const auto split = words(entry.exec);
    if (!split || split->empty()) return {};
    // Filled together, so the same index means the same file in both; the loop over single files
    // below relies on it.
    QStringList paths, urls;
    for (const std::string& file : files) {
        if (file.empty() || file.front() != '/') continue;  // never something that reads as an option
        const QByteArray bytes = QByteArray::fromStdString(file);
        paths.push_back(QFile::decodeName(bytes));
        urls.push_back(QString::fromLatin1(QUrl::fromEncoded("file://" + bytes.toPercentEncoding("/")).toEncoded()));
    }
    // %f or %u anywhere: one command line a file.
    bool single = false;
    for (const Word& word : *split) {
        if (word.text.contains(QLatin1String("%f")) || word.text.contains(QLatin1String("%u"))) single = true;
    }
    // Expands every word for the files it is given, either all of them or just one. None means
    // that no command line can be built.
    const auto expand = [&](const QStringList& somePaths, const QStringList& someUrls) -> std::optional<QStringList> {
        QStringList arguments;
        for (const Word& word : *split) {
            // A word that is exactly the code turns into one argument per file, spaces in names
            // included, and into no argument at all without files.
            if (!word.quoted && (word.text == QLatin1String("%F") || word.text == QLatin1String("%f"))) {
                arguments += somePaths;
                continue;
            }
            if (!word.quoted && (word.text == QLatin1String("%U") || word.text == QLatin1String("%u"))) {
                arguments += someUrls;
                continue;
            }
            if (!word.quoted && word.text == QLatin1String("%i")) {
                if (!entry.icon.isEmpty()) arguments += {QStringLiteral("--icon"), entry.icon};
                continue;
            }
            QString out;
            bool dropped = false;
            for (qsizetype i = 0; i < word.text.size(); ++i) {
                // A percent sign at the very end has no code after it and is kept as text.
                if (word.text[i] != QLatin1Char('%') || i + 1 == word.text.size()) {
                    out.push_back(word.text[i]);
                    continue;
                }
                const QChar code = word.text[++i];
                if (code == QLatin1Char('%')) {
                    out.push_back(QLatin1Char('%'));
                } else if (word.quoted) {
                    return std::nullopt;  // a field code inside quotes
                } else if (code == QLatin1Char('c')) {
                    out += entry.name;
                } else if (code == QLatin1Char('k')) {
                    out += entry.path;
                } else if (code == QLatin1Char('f') || code == QLatin1Char('F')) {
                    out += somePaths.value(0);  // inside a word: the one file
                } else if (code == QLatin1Char('u') || code == QLatin1Char('U')) {
                    out += someUrls.value(0);
                } else if (QStringLiteral("dDnNvmi").contains(code)) {
                    dropped = true;  // deprecated, or an icon inside a word
                } else {
                    return std::nullopt;  // no such code
                }
            }
            // A word made only of dropped codes, such as %d, vanishes, while "" stays as an empty
            // argument and --x=%d becomes --x=.
            if (!out.isEmpty() || !dropped) arguments.push_back(out);
        }
        // The first argument is the program, so an empty one leaves nothing to start.
        if (arguments.isEmpty() || arguments.front().isEmpty()) return std::nullopt;
        return arguments;
    };
    std::vector<QStringList> lines;
    if (single && paths.size() > 1) {
        for (qsizetype i = 0; i < paths.size(); ++i) {
            std::optional<QStringList> line = expand({paths[i]}, {urls[i]});
            // One failed expansion discards all lines, so the caller never gets commands for only
            // some of the files.
            if (!line) return {};
            lines.push_back(*line);
        }
    } else if (std::optional<QStringList> line = expand(paths, urls)) {
        lines.push_back(*line);
    }
    return lines;
}

}  // namespace varnel::DesktopEntries
