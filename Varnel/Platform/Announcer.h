#pragma once
// Announcements to assistive technology: a short text a screen reader says
// at once, without moving the focus (how many results a search found).
//
// Qt 6.4 has no announcement event. `Announcer::accessible()` says the text
// through a status element of the application's active window, an empty
// widget of its own (object name "announcement", accessible role status
// bar) whose accessible name becomes the text; the name change goes out as
// a QAccessible NameChanged event, which screen readers read from a status
// bar. The same text twice in a row is announced twice: the name is emptied
// first. Without an active window (the application is not in front) nothing
// is said.
//
// Models take an `Announcer&`, so tests hand them one that records what was
// said. Main thread only.

#include <QString>

class QWidget;

namespace varnel {

class Announcer {
public:
    virtual ~Announcer() = default;
    virtual void announce(const QString& text) = 0;

    // The application's own, on its active window.
    static Announcer& accessible();
    // The status element of `window`, made on first use; what it holds is
    // the last text announced on that window.
    static QWidget* element(QWidget* window);
};

}  // namespace varnel
