#include "Varnel/Windows/ItemActions.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QDrag>
#include <QMenu>
#include <QMimeData>
#include <QStyle>
#include <QWidget>

#include "Varnel/Model/MapState.h"

namespace varnel {

ItemActions::ItemActions(MapState& state, QObject* parent) : QObject(parent), state(state) {
    connect(&state, &MapState::stateChanged, this, &ItemActions::selectionFollowed);
}

QList<QUrl> ItemActions::urls(const std::vector<uint32_t>& nodes) const { return state.fileUrls(nodes); }

std::unique_ptr<QMimeData> ItemActions::pasteboardWriter(uint32_t node) const {
    const QList<QUrl> list = urls({node});
    if (list.isEmpty()) return nullptr;
    auto data = std::make_unique<QMimeData>();
    data->setUrls(list);
    return data;
}

void ItemActions::drag(uint32_t node, QWidget* source) const {
    std::unique_ptr<QMimeData> data = pasteboardWriter(node);
    if (!data || !source) return;
    auto* drag = new QDrag(source);
    const QStyle::StandardPixmap icon = state.isFolder(node) ? QStyle::SP_DirIcon : QStyle::SP_FileIcon;
    drag->setPixmap(source->style()->standardIcon(icon).pixmap(32, 32, QIcon::Normal));
    drag->setHotSpot(QPoint(16, 16));
    drag->setMimeData(data.release());
    drag->exec(Qt::CopyAction, Qt::CopyAction);
}

void ItemActions::copyPaths(const std::vector<uint32_t>& nodes) const {
    if (std::unique_ptr<QMimeData> data = state.pathsData(nodes)) {
        QGuiApplication::clipboard()->setMimeData(data.release());
    }
}

std::unique_ptr<QMenu> ItemActions::menu(const std::vector<uint32_t>& nodes, QWidget* parent) const {
    auto menu = std::make_unique<QMenu>(parent);
    QAction* copyPath = menu->addAction(QStringLiteral("Copy Path"));
    copyPath->setEnabled(!urls(nodes).isEmpty());
    QObject::connect(copyPath, &QAction::triggered, this, [this, nodes] { copyPaths(nodes); });
    return menu;
}

void ItemActions::showMenu(const std::vector<uint32_t>& nodes, QPoint globalPos, QWidget* parent) const {
    if (nodes.empty()) return;
    menu(nodes, parent)->exec(globalPos);
}

}  // namespace varnel
