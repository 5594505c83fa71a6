#pragma once
// The built-in file-type table: lower-case name extension -> the type classes
// the kind rules ask about. Versioned and fixed in the program, so that stored
// kinds never change with the machine's installed software.

#include <cstdint>
#include <string_view>

namespace varnel::TypeTable {

inline constexpr int version = 2;

enum Class : uint16_t {
    audiovisual = 1 << 0,
    image = 1 << 1,
    diskImage = 1 << 2,
    text = 1 << 3,
    pdf = 1 << 4,
    presentation = 1 << 5,
    spreadsheet = 1 << 6,
    compositeContent = 1 << 7,
    archive = 1 << 8,
    package = 1 << 9,  // a folder with this extension is shown as one item
    // What installs software: a distribution's package (.deb, .rpm), a
    // sandboxed app's bundle or reference, a self-extracting installer. It
    // plays the part a disk image plays where apps come on disk images, and
    // takes its kind: neither a document nor an app.
    installer = 1 << 10,
};

// 0 for an unknown extension (no type).
uint16_t classes(std::string_view lowerExtension);

}  // namespace varnel::TypeTable
