#pragma once
// The eight text styles of the interface. Sizes are logical pixels (set with
// `setPixelSize`, so text keeps its size whatever the screen's dpi) and do
// not follow any text scaling. Each role is built once, on first use, from
// the system's general or fixed-width font; main thread, after the
// application object exists.

#include <QFont>

namespace varnel::Font {

const QFont& varnelLargeTitle();  // 26, regular: the size figure of the inspector
const QFont& varnelTitle();       // 17, semibold: titles of scan windows and sheets
const QFont& varnelHeadline();    // 13, bold: section titles, banner and card names
const QFont& varnelBody();        // 13, regular: body text and button labels
const QFont& varnelCallout();     // 12, regular: details, notes, used and free figures
const QFont& varnelCaption();     // 10, regular: small captions and status lines
const QFont& varnelEyebrow();     // 11, semibold: the caption above a section
const QFont& varnelPath();        // 11, regular, monospaced: file paths

// The system font at `pixels` logical pixels and `weight`, for the few
// fixed sizes that are not roles (the chip's label).
QFont system(int pixels, QFont::Weight weight = QFont::Normal);

}  // namespace varnel::Font
