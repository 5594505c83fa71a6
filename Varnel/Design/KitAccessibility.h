#pragma once
// How the kit's painted widgets appear to assistive technology: the meter
// as a read-only progress indicator whose value is its share as text (no
// value interface, so no Increase and Decrease actions), texts as static
// text (or headings) named by what they show, and the purely decorative
// hatch, dots and symbols, like any widget whose property
// "varnelDecorative" is true, left out of their parent's children: plain
// widgets are presented as Qt does, less those (and a top-level one as a
// window). Installed once, the first time a kit widget is made. Main thread.

class QAbstractScrollArea;
class QAction;
class QString;

namespace varnel {

void ensureKitAccessibility();

// Makes the menu item of `action` tell assistive technology its status tip
// as its description, read when asked (Qt's menu items tell none): why an
// item is off, for one. Call it before the action is first shown in a menu.
void describeMenuItem(QAction* action);

// Names a scrolling area and what fills it (its viewport, and the widget it
// scrolls when it has one by now) alike: a screen reader that meets the
// filler where the keyboard is hears the area's name.
void nameScrollArea(QAbstractScrollArea& area, const QString& name);

}  // namespace varnel
