#include "Varnel/Workspace/ItemActions.h"

#include <QAction>
#include <QClipboard>
#include <QGuiApplication>
#include <QMenu>
#include <QMimeData>
#include <QStringList>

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

void ItemActions::copyPaths(const std::vector<uint32_t>& nodes) const {
    const QList<QUrl> list = urls(nodes);
    if (list.isEmpty()) return;
    QStringList paths;
    paths.reserve(list.size());
    for (const QUrl& url : list) paths.push_back(url.toLocalFile());
    auto data = std::make_unique<QMimeData>();
    data->setText(paths.join(QLatin1Char('\n')));
    data->setUrls(list);
    QGuiApplication::clipboard()->setMimeData(data.release());
}

std::unique_ptr<QMenu> ItemActions::menu(const std::vector<uint32_t>& nodes, QWidget* parent) const {
    auto menu = std::make_unique<QMenu>(parent);
    QAction* copyPath = menu->addAction(QStringLiteral("Copy Path"));
    copyPath->setEnabled(!urls(nodes).isEmpty());
    QObject::connect(copyPath, &QAction::triggered, this, [this, nodes] { copyPaths(nodes); });
    return menu;
}

}  // namespace varnel
