#include "Varnel/Platform/Announcer.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QApplication>
#include <QWidget>

namespace varnel {

// Named, not anonymous: the application is built as a few large sources.
namespace announcer_parts {

// Sized 0 × 0 and left visible: a hidden widget is left out of the
// accessibility tree, and with it its events.
class AnnouncementElement final : public QWidget {
public:
    explicit AnnouncementElement(QWidget* window) : QWidget(window) {
        setObjectName(QStringLiteral("announcement"));
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setFocusPolicy(Qt::NoFocus);
        setGeometry(0, 0, 0, 0);
        show();
    }
};

class AnnouncementAccessible final : public QAccessibleWidget {
public:
    explicit AnnouncementAccessible(QWidget* widget) : QAccessibleWidget(widget, QAccessible::StatusBar) {}
};

QAccessibleInterface* announcementFactory(const QString&, QObject* object) {
    if (auto* element = dynamic_cast<AnnouncementElement*>(object)) return new AnnouncementAccessible(element);
    return nullptr;
}

class WindowAnnouncer final : public Announcer {
public:
    void announce(const QString& text) override {
        QWidget* window = QApplication::activeWindow();
        if (!window) return;
        QWidget* status = element(window);
        // A repeated text is a new announcement: the name changes twice.
        if (status->accessibleName() == text) status->setAccessibleName(QString());
        status->setAccessibleName(text);
    }
};

}  // namespace announcer_parts

Announcer& Announcer::accessible() {
    static announcer_parts::WindowAnnouncer announcer;
    return announcer;
}

QWidget* Announcer::element(QWidget* window) {
    static const bool installed = [] {
        QAccessible::installFactory(announcer_parts::announcementFactory);
        return true;
    }();
    (void)installed;
    if (!window) return nullptr;
    for (QObject* child : window->children()) {
        if (auto* found = dynamic_cast<announcer_parts::AnnouncementElement*>(child)) return found;
    }
    return new announcer_parts::AnnouncementElement(window);
}

}  // namespace varnel
