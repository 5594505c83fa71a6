#include "Varnel/Platform/OpenEvents.h"

#include <QFile>
#include <QUrl>

namespace varnel::OpenEvents {

std::optional<std::string> path(const QString& argument) {
    std::string raw;
    if (argument.startsWith(QLatin1Char('/'))) {
        raw = QFile::encodeName(argument).toStdString();
    } else if (argument.startsWith(QLatin1String("file:"), Qt::CaseInsensitive)) {
        const QUrl url(argument, QUrl::StrictMode);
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

std::vector<std::string> paths(const QStringList& arguments) {
    std::vector<std::string> result;
    for (const QString& argument : arguments) {
        if (auto p = path(argument)) result.push_back(std::move(*p));
    }
    return result;
}

}  // namespace varnel::OpenEvents
