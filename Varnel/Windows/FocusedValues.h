#pragma once
// Values the key window publishes for the menu commands: the scan model of
// the active scan window, none when the active window is no scan window.
// Main thread.

#include <QApplication>

#include "Varnel/Windows/ScanWindow.h"

namespace varnel::FocusedValues {

inline ScanModel* scanModel() {
    const auto* window = qobject_cast<const ScanWindow*>(QApplication::activeWindow());
    return window ? window->model() : nullptr;
}

}  // namespace varnel::FocusedValues
