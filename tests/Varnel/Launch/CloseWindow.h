#pragma once
// Asks a top-level window on the X display of the environment to close, as
// a window manager's close button does (WM_DELETE_WINDOW); false when the
// display cannot be opened.

namespace varnel::test {

bool askToClose(unsigned long window);

}  // namespace varnel::test
