#pragma once
// Launch timings for the benchmark: with the environment variable
// VARNEL_REPORT_MOMENTS set, the application writes one line on stderr at
// each moment, in seconds since the process started:
//   varnel-moment start_window S   the start window's first painted frame
//   varnel-moment open S           a scan window's scan is open (finished or reopened)
//   varnel-moment map S            that window's first frame drawn with the
//                                  open scan's layout, finished on the GPU
// and, for the launch test, after that frame:
//   varnel-probe tile X Y NAME     the largest tile's centre on the screen
//   varnel-probe button X Y TIP    the toolbar's inspector button's centre
//                                  and its tool tip
//   varnel-probe selected NAME     after each selection change
//   varnel-probe inspector TEXT    then the inspector's size field ("none"
//                                  when the inspector has none)
//   varnel-probe button-NAME X Y   the centre of a button on the screen: the
//                                  inspector's "move to trash" after a
//                                  selection, the sheet's "confirm delete",
//                                  the toast's "undo"
//   varnel-probe outline-row X TOP BOTTOM NAME
//                                  each outline row that shows: its name
//                                  cell's middle, its top and bottom pixel
//                                  rows on the screen
//   varnel-probe menu-item X Y TEXT
//                                  each entry of an item menu that opened
//   varnel-probe sheet TITLE       a delete sheet that came up
//   varnel-probe toast MESSAGE     the toast of a delete or put-back that ended
// and from the first open moment on, whether a map is drawn or not:
//   varnel-probe focus ID|NAME|WINDOW
//                                  the focus then and after each change:
//                                  the widget's object name (else its
//                                  class), its accessible name and its
//                                  window's title; "none" when it left
// Without the variable (or with it empty) nothing is watched and nothing is
// written. The variable is read once and taken out of the environment, so
// the programs Varnel starts never inherit it. Main thread.

#include <QObject>

class QWidget;

namespace varnel {

class ScanWindow;

namespace LaunchMoments {

bool enabled();
// Writes the line for `name` now.
void report(const char* name);
// Watches `window` until its open scan's first map frame.
void watch(ScanWindow* window);

}  // namespace LaunchMoments
}  // namespace varnel
