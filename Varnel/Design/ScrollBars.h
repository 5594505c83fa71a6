#pragma once
// The application's scroll bars: a thin rounded handle without arrows or
// track, clear of the rounded corners of the pane it scrolls, in a mid grey
// that reads on the light and the dark surface alike. The style's own bars
// draw their handle in the palette's button colour, which a pane that gives
// its roles its surface colour (the outline does) makes the colour of their
// track. Main thread.

class QAbstractScrollArea;

namespace varnel::ScrollBars {

// Gives both of `area`'s scroll bars the thin handle, and has them laid out
// again whenever `area` is shown, so its first frame shows only the bars
// that its size needs.
void thin(QAbstractScrollArea& area);

}  // namespace varnel::ScrollBars
