#include "Varnel/Workspace/ItemActions.h"

#include <QMimeData>

#include "Varnel/Map/MapState.h"

namespace varnel {

QList<QUrl> ItemActions::urls(const std::vector<uint32_t>& nodes) const {
    QList<QUrl> list;
    for (uint32_t node : nodes) {
        const std::string path = state.displayPath(node);
        if (path.empty() || path.front() != '/') continue;
        // Percent-encoded from the raw bytes: a name that is no valid UTF-8
        // still names the same file.
        list.append(QUrl::fromEncoded("file://" + QByteArray::fromStdString(path).toPercentEncoding("/")));
    }
    return list;
}

std::unique_ptr<QMimeData> ItemActions::pasteboardWriter(uint32_t node) const {
    const QList<QUrl> list = urls({node});
    if (list.isEmpty()) return nullptr;
    auto data = std::make_unique<QMimeData>();
    data->setUrls(list);
    return data;
}

}  // namespace varnel
