#pragma once
// Asks a top-level window on the X display of the environment to close, as
// a window manager's close button does (WM_DELETE_WINDOW); false when the
// display cannot be opened. Keys typed into a window, likewise.

namespace varnel::test {

bool askToClose(unsigned long window);

// Gives `window` the keyboard focus and types one key with Control held, as
// a keyboard would; false when the display cannot be opened.
bool pressControlKey(unsigned long window, const char* keyName);

}  // namespace varnel::test
