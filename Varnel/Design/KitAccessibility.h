#pragma once
// How the kit's painted widgets appear to assistive technology: the meter
// as a progress indicator with a value, texts as static text (or headings)
// named by what they show, and the purely decorative hatch, dots and symbols
// as invisible, like any widget whose property "varnelDecorative" is true.
// Installed once, the first time a kit widget is made. Main thread.

namespace varnel {

void ensureKitAccessibility();

}  // namespace varnel
