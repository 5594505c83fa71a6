#pragma once
// The last component of a path, the name a row, a title or a message shows
// for it, and its parent folder, the folder that holds it. One rule for
// every caller:
//
//   path               lastComponent  parentFolder
//   /home/ann/Music    Music          /home/ann
//   /home/ann/Music/   Music          /home/ann   (trailing "/" are dropped first)
//   /home/ann/Music//  Music          /home/ann
//   /a//b              b              /a          (so are those before the name)
//   /a                 a              /
//   Music              Music          .           (no "/": the path itself, in ".")
//   a/b                b              a
//   /                  /              /           (only "/": the root, its own parent)
//   //                 /              /
//   (empty)            (empty)        .
//
// as GNU basename(1) and dirname(1) give them. Bytes are kept as they are.
// Any thread; no state.

#include <string>
#include <string_view>

namespace varnel::Paths {

std::string lastComponent(std::string_view path);

// Never empty: "/" at the top of a full path, "." at the top of another.
// "/" and "." are their own parents, so a climb stops when the parent is
// the folder itself.
std::string parentFolder(std::string_view path);

}  // namespace varnel::Paths
