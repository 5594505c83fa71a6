#include "Varnel/Design/KitAccessibility.h"

#include <QAccessible>
#include <QAccessibleValueInterface>
#include <QAccessibleWidget>

#include "Varnel/Design/Hatch.h"
#include "Varnel/Design/KitText.h"
#include "Varnel/Design/Meter.h"
#include "Varnel/Design/SymbolView.h"

namespace varnel {

namespace {

class MeterAccessible : public QAccessibleWidget, public QAccessibleValueInterface {
public:
    explicit MeterAccessible(Meter* meter) : QAccessibleWidget(meter, QAccessible::ProgressBar) {}

    void* interface_cast(QAccessible::InterfaceType type) override {
        if (type == QAccessible::ValueInterface) return static_cast<QAccessibleValueInterface*>(this);
        return QAccessibleWidget::interface_cast(type);
    }

    QVariant currentValue() const override { return static_cast<Meter*>(widget())->value(); }
    void setCurrentValue(const QVariant&) override {}  // read-only
    QVariant maximumValue() const override { return 1.0; }
    QVariant minimumValue() const override { return 0.0; }
    QVariant minimumStepSize() const override { return 0.0; }
};

class TextAccessible : public QAccessibleWidget {
public:
    explicit TextAccessible(KitText* text) : QAccessibleWidget(text, QAccessible::StaticText) {}

    // Asked each time: the interface may exist before the text is marked.
    QAccessible::Role role() const override {
        return static_cast<KitText*>(widget())->isHeading() ? QAccessible::Heading : QAccessible::StaticText;
    }

    QString text(QAccessible::Text type) const override {
        if (type == QAccessible::Name) return static_cast<KitText*>(widget())->text();
        return QAccessibleWidget::text(type);
    }
};

class DecorationAccessible : public QAccessibleWidget {
public:
    explicit DecorationAccessible(QWidget* widget) : QAccessibleWidget(widget, QAccessible::NoRole) {}

    QAccessible::State state() const override {
        QAccessible::State state = QAccessibleWidget::state();
        state.invisible = true;
        return state;
    }
};

QAccessibleInterface* kitFactory(const QString&, QObject* object) {
    if (auto* meter = qobject_cast<Meter*>(object)) return new MeterAccessible(meter);
    if (auto* text = qobject_cast<KitText*>(object)) return new TextAccessible(text);
    if (qobject_cast<Hatch*>(object) || qobject_cast<KindDot*>(object) || qobject_cast<UnaccountedDot*>(object) ||
        qobject_cast<SymbolView*>(object))
        return new DecorationAccessible(static_cast<QWidget*>(object));
    // Any widget that only illustrates (a sample picture) can say so.
    if (object->isWidgetType() && object->property("varnelDecorative").toBool())
        return new DecorationAccessible(static_cast<QWidget*>(object));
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
