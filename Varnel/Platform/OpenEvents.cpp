#include "Varnel/Platform/OpenEvents.h"

#include <QByteArray>
#include <QUrl>

namespace varnel::OpenEvents {

std::optional<std::string> path(std::string_view argument) {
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
        raw = QByteArray::fromPercentEncoding(url.path(QUrl::FullyEncoded).toLatin1()).toStdString();
    } else {
        return std::nullopt;
    }
    if (raw.empty() || raw.front() != '/' || raw.find('\0') != std::string::npos) return std::nullopt;
    while (raw.size() > 1 && raw.back() == '/') raw.pop_back();
    return raw;
}

std::vector<std::string> paths(const std::vector<std::string>& arguments) {
    std::vector<std::string> result;
    for (const std::string& argument : arguments) {
        if (auto p = path(argument)) result.push_back(std::move(*p));
    }
    return result;
}

}  // namespace varnel::OpenEvents
