#pragma once
// The map's colours for one appearance, read from the design kit's palette
// and handed to the renderer as sRGB floats, with the label text colour each
// slot asks for. Pure: any thread may call these.

#include "Varnel/Design/Appearance.h"
#include "Varnel/Map/MapBuffers.h"

namespace varnel {

// Slot colours, stripes, ring and background for `appearance`; a palette
// colour that cannot be read as sRGB becomes opaque black.
MapColors resolveColors(Appearance appearance);

// WCAG 2 contrast ratio of two sRGB colours, 1 to 21; alpha is ignored.
float contrast(const MapColor& a, const MapColor& b);

}  // namespace varnel
