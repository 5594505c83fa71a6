#include "Varnel/Design/KitAccessibility.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QFocusFrame>
#include <QMenu>

#include "Varnel/Design/Formats.h"
#include "Varnel/Design/Hatch.h"
#include "Varnel/Design/KitText.h"
#include "Varnel/Design/Meter.h"
#include "Varnel/Design/SymbolView.h"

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
           qobject_cast<SymbolView*>(object) || (object->isWidgetType() && object->property("varnelDecorative").toBool());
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

QAccessibleInterface* kitFactory(const QString& className, QObject* object) {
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

}  // namespace varnel
