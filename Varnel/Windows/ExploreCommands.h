#pragma once
// The explore commands of a scan window: "Find…" (Ctrl+F) for the Edit
// menu; for the View menu the four views (Ctrl+1 to Ctrl+4) and the "Light
// a Kind" submenu, one toggle per kind and "Stop Lighting". They act on the
// scan model they are given (the window's own: each scan window carries its
// menu bar) and keep no state of their own: titles are fixed, and enabled
// and checked states are read again from the model whenever its open scan,
// its running scan, the find model's view or the map's light changes.
//
// Every entry is disabled unless the model has an open scan and no scan
// runs. "Map & Outline" always clears the search too, even when it is on
// show already.
//
// The window attaches `shortcutActions()` to itself so the keys work
// whether or not a menu lists them. GUI thread only.

#include <array>

#include <QList>
#include <QObject>

#include "Varnel/Model/FindModel.h"
#include "VarnelCore/Kinds/Kind.h"

class QAction;
class QMenu;

namespace varnel {

class ScanModel;

class ExploreCommands final : public QObject {
    Q_OBJECT
public:
    explicit ExploreCommands(QObject* parent = nullptr);
    ~ExploreCommands() override;

    // The key scan window's model; null disables every entry.
    void setModel(ScanModel* model);
    ScanModel* model() const { return model_; }

    QAction* find() const { return find_; }
    QAction* view(ExploreView view) const { return views_[size_t(view)]; }
    // The "Light a Kind" submenu, its toggles (by raw kind value) and "Stop Lighting".
    QMenu* lightMenu() const { return lightMenu_; }
    QAction* light(Kind kind) const { return lights_[size_t(kind)]; }
    QAction* stopLighting() const { return stopLighting_; }

    // The Edit menu's group ("Find…") and the View menu's (the four views,
    // the submenu, a separator), in menu order.
    QList<QAction*> editActions() const;
    QList<QAction*> viewActions() const;
    // The actions with keys, for the window to attach.
    QList<QAction*> shortcutActions() const;

    // An open scan and no scan running.
    static bool ready(const ScanModel* model);

Q_SIGNALS:
    // A view was chosen by its entry or its key: the window moves the
    // keyboard into it.
    void viewChosen(ExploreView view);

private:
    void follow();
    void refresh();

    ScanModel* model_ = nullptr;
    QList<QMetaObject::Connection> following_;
    QAction* find_;
    std::array<QAction*, 4> views_{};
    QMenu* lightMenu_;
    std::array<QAction*, kindCount> lights_{};
    QAction* stopLighting_;
    QAction* separator_;
};

}  // namespace varnel
