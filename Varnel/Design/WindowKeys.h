#pragma once
// How a window or panel of ours closes from the keyboard, as the desktop's
// own do: Ctrl+W (the platform's Close keys) closes a window, and a panel
// (settings, about, a preview) closes with Escape too. A key that the
// focused widget takes for itself (a field, an open popup) stays its own.
// Main thread.

class QWidget;

namespace varnel::WindowKeys {

// Ctrl+W closes `window`; with `escape`, Escape does as well.
void closeWith(QWidget* window, bool escape);

}  // namespace varnel::WindowKeys
