// Announcements to assistive technology: said through the status element of
// the active window, as a name change that a screen reader hears, the same
// text twice as two announcements, and nothing without an active window.

#include <gtest/gtest.h>

#include <QAccessible>
#include <QApplication>
#include <QWidget>

#include "Varnel/Platform/Announcer.h"

namespace announcer_tests {

using namespace varnel;

// The name changes that went out while it lived, as (object name, name).
struct NameChanges {
    static inline std::vector<std::pair<QString, QString>> heard;
    QAccessible::UpdateHandler previous;
    NameChanges() {
        heard.clear();
        // As when a screen reader listens: events go out only then.
        QAccessible::setActive(true);
        previous = QAccessible::installUpdateHandler([](QAccessibleEvent* event) {
            if (event->type() != QAccessible::NameChanged || !event->object()) return;
            auto* widget = qobject_cast<QWidget*>(event->object());
            heard.emplace_back(event->object()->objectName(), widget ? widget->accessibleName() : QString());
        });
    }
    ~NameChanges() {
        QAccessible::installUpdateHandler(previous);
        QAccessible::setActive(false);
    }
};

// The active window, or null where the platform makes none active.
QWidget* activeWindow(QWidget& window) {
    window.resize(200, 100);
    window.show();
    QApplication::setActiveWindow(&window);
    return QApplication::activeWindow() == &window ? &window : nullptr;
}

TEST(Announcer, SaysTheTextOnTheActiveWindowsStatusElement) {
    QWidget window;
    if (!activeWindow(window)) GTEST_SKIP() << "this platform makes no window active";
    Announcer::accessible().announce(QStringLiteral("3 results"));
    QWidget* element = Announcer::element(&window);
    ASSERT_TRUE(element);
    EXPECT_EQ(element->objectName(), "announcement");
    EXPECT_EQ(element->accessibleName(), "3 results");
    QAccessibleInterface* status = QAccessible::queryAccessibleInterface(element);
    ASSERT_TRUE(status);
    EXPECT_EQ(status->role(), QAccessible::StatusBar);
    EXPECT_FALSE(status->state().invisible);
    EXPECT_TRUE(element->size().isEmpty()) << "nothing to see on the screen";
    Announcer::accessible().announce(QStringLiteral("No results"));
    EXPECT_EQ(element->accessibleName(), "No results");
    EXPECT_EQ(window.findChildren<QWidget*>("announcement").size(), 1);
}

TEST(Announcer, EachAnnouncementIsANameChangeAlsoTheSameTextAgain) {
    QWidget window;
    if (!activeWindow(window)) GTEST_SKIP() << "this platform makes no window active";
    NameChanges changes;
    if (!QAccessible::isActive()) GTEST_SKIP() << "no accessibility bridge on this platform to send events through";
    Announcer::accessible().announce(QStringLiteral("3 results"));
    Announcer::accessible().announce(QStringLiteral("3 results"));
    const std::vector<std::pair<QString, QString>> expected{
        {"announcement", "3 results"}, {"announcement", ""}, {"announcement", "3 results"}};
    EXPECT_EQ(changes.heard, expected);
}

TEST(Announcer, SaysNothingWithoutAnActiveWindow) {
    QApplication::setActiveWindow(nullptr);
    ASSERT_FALSE(QApplication::activeWindow());
    NameChanges changes;
    Announcer::accessible().announce(QStringLiteral("No results"));
    EXPECT_TRUE(changes.heard.empty());
}

}  // namespace announcer_tests
