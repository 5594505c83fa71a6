/*
 * Gives a window one shortcut for each closing key, joined to its close().
 */
#include "Varnel/Design/WindowKeys.h"

#include <QKeySequence>
#include <QShortcut>
#include <QWidget>

namespace varnel::WindowKeys {

void closeWith(QWidget* window, bool escape) {
    QList<QKeySequence> keys = QKeySequence::keyBindings(QKeySequence::Close);
    // Added only when the platform's list lacks it: two shortcuts on one key are ambiguous, and Qt
    // then activates neither in the usual way.
    if (!keys.contains(QKeySequence(Qt::CTRL | Qt::Key_W))) keys.push_back(QKeySequence(Qt::CTRL | Qt::Key_W));
    if (escape) keys.push_back(QKeySequence(Qt::Key_Escape));
    for (const QKeySequence& key : keys) {
        auto* shortcut = new QShortcut(key, window);
        shortcut->setContext(Qt::WindowShortcut);
        QObject::connect(shortcut, &QShortcut::activated, window, &QWidget::close);
    }
}

}  // namespace varnel::WindowKeys
