/*
 * Builds each text role from a system font with a fixed pixel size, weight and upright style. Each
 * role is a function-local static, so it is created at its first call and the reference stays
 * valid; a later change of the desktop's font does not reach it.
 */
#include "Varnel/Design/FontRoles.h"

#include <QFontDatabase>

namespace varnel::Font {

namespace {

QFont make(QFontDatabase::SystemFont base, int pixels, QFont::Weight weight) {
    QFont font = QFontDatabase::systemFont(base);
    // Size, weight and style are all overwritten, so a desktop font set to bold or italic lends
    // only its family and remaining traits.
    font.setPixelSize(pixels);
    font.setWeight(weight);
    font.setStyle(QFont::StyleNormal);
    return font;
}

}  // namespace

QFont system(int pixels, QFont::Weight weight) { return make(QFontDatabase::GeneralFont, pixels, weight); }

const QFont& varnelLargeTitle() {
    static const QFont font = system(26);
    return font;
}
const QFont& varnelTitle() {
    static const QFont font = system(17, QFont::DemiBold);
    return font;
}
const QFont& varnelHeadline() {
    static const QFont font = system(13, QFont::Bold);
    return font;
}
const QFont& varnelBody() {
    static const QFont font = system(13);
    return font;
}
const QFont& varnelCallout() {
    static const QFont font = system(12);
    return font;
}
const QFont& varnelCaption() {
    static const QFont font = system(10);
    return font;
}
const QFont& varnelEyebrow() {
    static const QFont font = system(11, QFont::DemiBold);
    return font;
}
const QFont& varnelPath() {
    static const QFont font = make(QFontDatabase::FixedFont, 11, QFont::Normal);
    return font;
}

}  // namespace varnel::Font
