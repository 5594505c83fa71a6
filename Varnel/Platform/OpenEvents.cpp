/*
 * Reduces command-line arguments to absolute raw paths without touching the file system, except
 * for workingFolder(). path() tries an absolute path, then a file URL, then a relative path, and
 * puts the result through one last check; paths() drops the arguments that give nothing.
 */
#include "Varnel/Platform/OpenEvents.h"

#include <limits.h>
#include <unistd.h>

#include <QByteArray>
#include <QRegularExpression>
#include <QUrl>

namespace varnel::OpenEvents {
namespace {

// "scheme://": a URL of some other kind, never a relative path (which may
// well hold a ":").
bool hasScheme(const QByteArray& bytes) {
    static const QRegularExpression scheme(QStringLiteral("^[A-Za-z][A-Za-z0-9+.-]*://"));
    return scheme.match(QString::fromLatin1(bytes.left(64))).hasMatch();
}

}  // namespace

std::optional<std::string> path(std::string_view argument, std::string_view workingFolder) {
    std::string raw;
    const QByteArray bytes(argument.data(), qsizetype(argument.size()));
    if (argument.starts_with('/')) {
        raw = std::string(argument);
    } else if (bytes.left(5).toLower() == "file:") {
        const QUrl url = QUrl::fromEncoded(bytes, QUrl::StrictMode);
        if (!url.isValid() || url.scheme().compare(QLatin1String("file"), Qt::CaseInsensitive) != 0) return std::nullopt;
        const QString host = url.host();
        if (!host.isEmpty() && host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) != 0) return std::nullopt;
        if (url.hasQuery() || url.hasFragment()) return std::nullopt;
        // Taken encoded and undone as bytes, so "%FF" gives the single byte 0xFF and never passes
        // through Unicode.
        raw = QByteArray::fromPercentEncoding(url.path(QUrl::FullyEncoded).toLatin1()).toStdString();
    } else if (!argument.empty() && !argument.starts_with('-') && !hasScheme(bytes) && workingFolder.starts_with('/')) {
        raw = std::string(workingFolder);
        if (raw.back() != '/') raw += '/';
        // Dots are not resolved: "../x" below "/home" gives "/home/../x".
        raw += argument;
    } else {
        return std::nullopt;
    }
    // Catches what a URL can still bring: an empty or relative path, or a NUL from "%00".
    if (raw.empty() || raw.front() != '/' || raw.find('\0') != std::string::npos) return std::nullopt;
    while (raw.size() > 1 && raw.back() == '/') raw.pop_back();
    return raw;
}

std::vector<std::string> paths(const std::vector<std::string>& arguments, std::string_view workingFolder) {
    std::vector<std::string> result;
    for (const std::string& argument : arguments) {
        if (auto p = path(argument, workingFolder)) result.push_back(std::move(*p));
    }
    return result;
}

std::string workingFolder() {
    char buffer[PATH_MAX];
    // Not "(unreachable)/…", which a folder outside the process's root gives.
    if (!::getcwd(buffer, sizeof buffer) || buffer[0] != '/') return {};
    return buffer;
}

}  // namespace varnel::OpenEvents
