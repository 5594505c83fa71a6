#pragma once
// What the launch tests ask of an X server through Xlib, kept in this one
// source: Xlib's macros (None, Bool, Status) clash with the others. Asks a
// top-level window on the X display of the environment to close, as a
// window manager's close button does (WM_DELETE_WINDOW); false when the
// display cannot be opened. Keys typed into a window, likewise. And, on a
// display named (":7"), the pointer and keys of the X test extension, the
// pop-up windows on screen and the pixels of a part of the screen.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace varnel::test {

bool askToClose(unsigned long window);

// Sends `window` the window manager's ping (_NET_WM_PING) and waits up to
// `milliseconds` for the answer its program's event loop gives.
bool answersPing(unsigned long window, int milliseconds);

// Returns once the program's check a second after its launch (whether a
// start window is to open) has run, given that its window `window` was up
// at `seen`: its model, which set the check's timer, was made before that
// window. A second after `seen` the check is due; then the window answers
// two pings one after the other, the second a turn of its event loop after
// the one in which the due check ran. False when a ping goes unanswered.
bool pastLaunchCheck(unsigned long window, std::chrono::steady_clock::time_point seen);

// Gives `window` the keyboard focus and types one key with Control held, as
// a keyboard would; false when the display cannot be opened.
bool pressControlKey(unsigned long window, const char* keyName);

// The pointer moved to a screen point, and there a button pressed and
// released (1 left, 3 right) or not; a key (by its name, "Escape") typed.
// False when the display or its test extension is missing.
bool movePointer(const std::string& display, int x, int y);
bool clickButton(const std::string& display, int x, int y, unsigned button);
bool typeKey(const std::string& display, const char* keyName);

// A top-level window that is mapped and viewable and asks no window manager
// to place it (override-redirect): menus and tool tips.
struct PopupWindow {
    unsigned long id = 0;
    int x = 0, y = 0, width = 0, height = 0;
};
std::vector<PopupWindow> popupWindows(const std::string& display);

// The screen's pixels in a rectangle as 0xRRGGBB, row by row; none when it
// cannot be read.
std::optional<std::vector<uint32_t>> screenPixels(const std::string& display, int x, int y, int width, int height);

}  // namespace varnel::test
