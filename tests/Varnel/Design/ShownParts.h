#pragma once
// What a pane shows and which objects show it, for the tests of panes that
// change their widgets in place: a pane taken from one state to another
// must look as one made in the second state, and keep its objects.

#include <string>

#include <QAbstractButton>
#include <QAccessible>
#include <QList>
#include <QPointer>
#include <QStringList>
#include <QWidget>

namespace varnel::test {

// One line per part `pane` shows (windows of its own, such as popups,
// aside), in the order of its objects: class, object name, place and size
// in the pane, and what assistive technology reads; the pane's own size
// first. Two panes in the same state give the same lines.
inline std::string shownParts(const QWidget& pane) {
    QStringList lines{QStringLiteral("%1x%2").arg(pane.width()).arg(pane.height())};
    for (const QWidget* part : pane.findChildren<QWidget*>()) {
        if (part->isWindow() || !part->isVisibleTo(&pane)) continue;
        const QPoint at = part->mapTo(&pane, QPoint());
        const auto* button = qobject_cast<const QAbstractButton*>(part);
        const QString said = part->accessibleName().isEmpty() && button ? button->text() : part->accessibleName();
        lines << QStringLiteral("%1 \"%2\" %3,%4 %5x%6 %7")
                     .arg(QString::fromLatin1(part->metaObject()->className()), part->objectName())
                     .arg(at.x())
                     .arg(at.y())
                     .arg(part->width())
                     .arg(part->height())
                     .arg(said);
    }
    return lines.join(QLatin1Char('\n')).toStdString();
}

// Every object under `pane` and its accessible object, to hold across a
// change: made again, a part is a new object (and its accessible object a
// new id) even where it looks the same.
struct PaneObjects {
    QList<QPointer<QWidget>> widgets;
    QList<QAccessible::Id> accessible;

    explicit PaneObjects(QWidget& pane) {
        for (QWidget* part : pane.findChildren<QWidget*>()) {
            if (part->isWindow()) continue;
            widgets << part;
            accessible << QAccessible::uniqueId(QAccessible::queryAccessibleInterface(part));
        }
    }
    friend bool operator==(const PaneObjects&, const PaneObjects&) = default;
};

}  // namespace varnel::test
