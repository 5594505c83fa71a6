#pragma once
// Prepares what the first outline would otherwise pay for on the GUI
// thread: the pictures of the cells' symbols (folder in each kind colour
// and on the accent, document, filled document; light and dark, at the
// primary screen's pixel density) and the locale's date formats. Runs once
// on a pool thread at low priority; returns at once; nothing waits for it.
// Call on the GUI thread after the application object exists.

namespace varnel::OutlineWarmUp {

void start();

}  // namespace varnel::OutlineWarmUp
