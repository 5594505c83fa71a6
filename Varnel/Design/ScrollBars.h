#pragma once
// The application's scroll bars: a thin rounded handle without arrows or
// track, clear of the rounded corners of the pane it scrolls, in a mid grey
// that reads on the light and the dark surface alike. The style's own bars
// take the widget palette, which the design kit keeps light: in a light
// window their handle is as white as their track. Main thread.

class QAbstractScrollArea;

namespace varnel::ScrollBars {

// Gives both of `area`'s scroll bars the thin handle.
void thin(QAbstractScrollArea& area);

}  // namespace varnel::ScrollBars
