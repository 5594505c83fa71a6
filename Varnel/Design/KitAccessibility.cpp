#include "Varnel/Design/KitAccessibility.h"

#include <QAbstractScrollArea>
#include <QAccessible>
#include <QAccessibleWidget>
#include <QAction>
#include <QFocusFrame>
#include <QKeySequence>
#include <QMenu>
#include <QPointer>
#include <QScrollArea>
#include <QStyle>
#include <QWindow>

#include "Varnel/Design/Formats.h"
#include "Varnel/Design/Hatch.h"
#include "Varnel/Design/KitText.h"
#include "Varnel/Design/Meter.h"

namespace varnel {

namespace {

// A meter shows and cannot be set: a progress indicator named by what it
// measures, its share as its value text (and description, which screen
// readers say). It offers no value interface: through it the AT-SPI bridge
// gives every value Increase and Decrease actions, which a read-only meter
// must not offer.
class MeterAccessible : public QAccessibleWidget {
public:
    explicit MeterAccessible(Meter* meter) : QAccessibleWidget(meter, QAccessible::ProgressBar) {}

    QString text(QAccessible::Text type) const override {
        if (type == QAccessible::Value || type == QAccessible::Description) {
            return Formats::percent(static_cast<Meter*>(widget())->value());
        }
        return QAccessibleWidget::text(type);
    }
};

class TextAccessible : public QAccessibleWidget {
public:
    explicit TextAccessible(KitText* text) : QAccessibleWidget(text, QAccessible::StaticText) {}

    // Asked each time: the interface may exist before the text is marked.
    QAccessible::Role role() const override {
        return static_cast<KitText*>(widget())->isHeading() ? QAccessible::Heading : QAccessible::StaticText;
    }

    QString text(QAccessible::Text type) const override {
        if (type == QAccessible::Name) {
            const auto* shown = static_cast<KitText*>(widget());
            return shown->spoken().isEmpty() ? shown->text() : shown->spoken();
        }
        return QAccessibleWidget::text(type);
    }
};

bool isDecoration(QObject* object) {
    return qobject_cast<Hatch*>(object) || qobject_cast<KindDot*>(object) || qobject_cast<UnaccountedDot*>(object) ||
           (object->isWidgetType() && object->property("varnelDecorative").toBool());
}

class DecorationAccessible : public QAccessibleWidget {
public:
    explicit DecorationAccessible(QWidget* widget) : QAccessibleWidget(widget, QAccessible::NoRole) {}

    QAccessible::State state() const override {
        QAccessible::State state = QAccessibleWidget::state();
        state.invisible = true;
        return state;
    }
};

// A plain widget, as Qt presents it, but without the decorations among its
// children: a painted icon has no name and no role, and a screen reader
// that met one would say nothing useful. A top-level one is a window.
class ContainerAccessible : public QAccessibleWidget {
public:
    explicit ContainerAccessible(QWidget* widget)
        : QAccessibleWidget(widget, widget->isWindow() ? QAccessible::Window : QAccessible::Client) {}

    int childCount() const override { return int(shown().size()); }
    QAccessibleInterface* child(int index) const override {
        const QList<QWidget*> children = shown();
        if (index < 0 || index >= children.size()) return nullptr;
        return QAccessible::queryAccessibleInterface(children[index]);
    }
    int indexOfChild(const QAccessibleInterface* child) const override {
        if (!child) return -1;
        return int(shown().indexOf(qobject_cast<QWidget*>(child->object())));
    }

private:
    // The child widgets Qt would list, in order, less the decorations.
    QList<QWidget*> shown() const {
        QList<QWidget*> children;
        for (QObject* object : widget()->children()) {
            auto* child = qobject_cast<QWidget*>(object);
            if (!child || child->isWindow() || isDecoration(child)) continue;
            if (qobject_cast<QMenu*>(child) || qobject_cast<QFocusFrame*>(child)) continue;
            const QString name = child->objectName();
            if (name == QLatin1String("qt_rubberband") || name == QLatin1String("qt_qmainwindow_extended_splitter") ||
                name == QLatin1String("qt_spinbox_lineedit"))
                continue;
            children.append(child);
        }
        return children;
    }
};

// A menu item as Qt presents one, which also tells its action's status tip
// as its description. Its menu is the first that shows the action.
class DescribedMenuItemAccessible : public QAccessibleInterface, public QAccessibleActionInterface {
public:
    explicit DescribedMenuItemAccessible(QAction* action) : action_(action) {}

    bool isValid() const override { return action_ && menu(); }
    QObject* object() const override { return action_; }
    QWindow* window() const override {
        QMenu* owner = menu();
        return owner && owner->window() ? owner->window()->windowHandle() : nullptr;
    }
    void* interface_cast(QAccessible::InterfaceType type) override {
        return type == QAccessible::ActionInterface ? static_cast<QAccessibleActionInterface*>(this) : nullptr;
    }

    QAccessibleInterface* parent() const override { return QAccessible::queryAccessibleInterface(menu()); }
    int childCount() const override { return action_ && action_->menu() ? 1 : 0; }
    QAccessibleInterface* child(int index) const override {
        return index == 0 && childCount() == 1 ? QAccessible::queryAccessibleInterface(action_->menu()) : nullptr;
    }
    int indexOfChild(const QAccessibleInterface* child) const override {
        return child && childCount() == 1 && child->object() == action_->menu() ? 0 : -1;
    }
    QAccessibleInterface* childAt(int x, int y) const override {
        QAccessibleInterface* sub = child(0);
        return sub && sub->rect().contains(x, y) ? sub : nullptr;
    }

    QAccessible::Role role() const override {
        return action_->isSeparator() ? QAccessible::Separator : QAccessible::MenuItem;
    }
    QString text(QAccessible::Text type) const override {
        switch (type) {
        case QAccessible::Name: return withoutMnemonic(action_->text());
        case QAccessible::Description: return action_->statusTip();
        case QAccessible::Accelerator:
            return action_->shortcut().isEmpty() ? mnemonicKey(action_->text()) : action_->shortcut().toString();
        default: return {};
        }
    }
    void setText(QAccessible::Text, const QString&) override {}
    QRect rect() const override {
        QMenu* owner = menu();
        if (!owner) return {};
        return owner->actionGeometry(action_).translated(owner->mapToGlobal(QPoint(0, 0)));
    }
    QAccessible::State state() const override {
        QAccessible::State state;
        QMenu* owner = menu();
        if (!owner || !owner->testAttribute(Qt::WA_WState_Visible) || !action_->isVisible()) state.invisible = true;
        if (owner && owner->activeAction() == action_) state.focused = true;
        if (owner && owner->style()->styleHint(QStyle::SH_Menu_MouseTracking)) state.hotTracked = true;
        if (action_->isSeparator() || !action_->isEnabled()) state.disabled = true;
        if (action_->isCheckable()) state.checkable = true;
        if (action_->isChecked()) state.checked = true;
        return state;
    }

    QStringList actionNames() const override {
        if (!action_ || action_->isSeparator()) return {};
        return {action_->menu() ? showMenuAction() : pressAction()};
    }
    void doAction(const QString& name) override {
        if (!action_->isEnabled()) return;
        if (name == pressAction()) action_->trigger();
        else if (name == showMenuAction() && menu()) menu()->setActiveAction(action_);
    }
    QStringList keyBindingsForAction(const QString&) const override { return {}; }

private:
    QMenu* menu() const {
        if (!action_) return nullptr;
        for (QObject* shown : action_->associatedObjects())
            if (auto* owner = qobject_cast<QMenu*>(shown)) return owner;
        return nullptr;
    }

    // "&Open" reads "Open", "R&&D" reads "R&D".
    static QString withoutMnemonic(const QString& text) {
        QString plain;
        plain.reserve(text.size());
        for (qsizetype i = 0; i < text.size(); ++i) {
            if (text[i] == QLatin1Char('&') && i + 1 < text.size()) ++i;
            plain += text[i];
        }
        return plain;
    }

    // Alt with the letter after the single "&" of "&Open"; empty without one.
    static QString mnemonicKey(const QString& text) {
        for (qsizetype i = 0; i + 1 < text.size(); ++i) {
            if (text[i] != QLatin1Char('&')) continue;
            if (text[i + 1] != QLatin1Char('&')) return QKeySequence(Qt::ALT).toString(QKeySequence::NativeText) + text[i + 1];
            ++i;
        }
        return {};
    }

    QPointer<QAction> action_;
};

constexpr const char* describedProperty = "varnelDescribedMenuItem";

QAccessibleInterface* kitFactory(const QString& className, QObject* object) {
    if (auto* action = qobject_cast<QAction*>(object); action && action->property(describedProperty).toBool())
        return new DescribedMenuItemAccessible(action);
    if (auto* meter = qobject_cast<Meter*>(object)) return new MeterAccessible(meter);
    if (auto* text = qobject_cast<KitText*>(object)) return new TextAccessible(text);
    // Any widget that only illustrates (a sample picture) can say so.
    if (isDecoration(object)) return new DecorationAccessible(static_cast<QWidget*>(object));
    // Asked by class, from the object's own up to its bases: a widget none
    // of the more particular factories took, when QWidget's turn comes.
    if (className == QLatin1String("QWidget") && object->isWidgetType())
        return new ContainerAccessible(static_cast<QWidget*>(object));
    return nullptr;
}

}  // namespace

void ensureKitAccessibility() {
    static const bool installed = [] {
        QAccessible::installFactory(kitFactory);
        return true;
    }();
    (void)installed;
}

void nameScrollArea(QAbstractScrollArea& area, const QString& name) {
    area.setAccessibleName(name);
    area.viewport()->setAccessibleName(name);
    if (auto* scroll = qobject_cast<QScrollArea*>(&area); scroll && scroll->widget())
        scroll->widget()->setAccessibleName(name);
}

void describeMenuItem(QAction* action) {
    ensureKitAccessibility();
    action->setProperty(describedProperty, true);
}

}  // namespace varnel
