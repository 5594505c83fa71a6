#pragma once
// What the find pane's pages share: a chip's menu of exclusive choices, the
// sentence centred in a page in place of a list, and a muted caption.
// GUI thread only.

#include <functional>
#include <vector>

#include <QActionGroup>
#include <QMenu>
#include <QString>

class QHBoxLayout;
class QWidget;

namespace varnel {

class KitText;

namespace find_pane {

// One exclusive choice of a chip's menu.
template <typename T>
struct Choice {
    QString label;
    T value;
};

// A chip's menu: a section titled `title`, then the choices, the current
// one checked; choosing one hands its value to `choose`.
template <typename T>
std::function<void(QMenu&)> choices(QString title, std::vector<Choice<T>> list, std::function<T()> current,
                                    std::function<void(T)> choose) {
    return [title = std::move(title), list = std::move(list), current = std::move(current),
            choose = std::move(choose)](QMenu& menu) {
        menu.addSection(title);
        auto* group = new QActionGroup(&menu);
        group->setExclusive(true);
        const T now = current();
        for (const Choice<T>& choice : list) {
            QAction* action = menu.addAction(choice.label);
            action->setCheckable(true);
            action->setChecked(choice.value == now);
            group->addAction(action);
            const T value = choice.value;
            QObject::connect(action, &QAction::triggered, &menu, [choose, value] { choose(value); });
        }
    };
}

// A holder of one sentence centred in all its space; `text` is set to it.
QWidget* centred(KitText*& text, QWidget* parent);

// The header row of a titled page: the title (a heading named
// `identifier`) over its note, which wraps (none for an empty note), then
// 8 points of space; the page adds its chips after it.
QHBoxLayout* titledHeader(const QString& title, const QString& note, const QString& identifier, QWidget* parent);

// A caption in the muted caption role, named `identifier`.
KitText* caption(const QString& identifier, QWidget* parent);

}  // namespace find_pane
}  // namespace varnel
