#pragma once
// The last component of a path: the name a row, a title or a message shows
// for it. One rule for every caller:
//
//   /home/ann/Music    -> Music
//   /home/ann/Music/   -> Music    (trailing "/" are dropped first)
//   /home/ann/Music//  -> Music
//   Music              -> Music    (no "/": the path itself)
//   /                  -> /        (only "/": the root's own name)
//   //                 -> /
//   (empty)            -> (empty)
//
// as GNU basename(1) gives it. Bytes are kept as they are. Any thread; no
// state.

#include <string>
#include <string_view>

namespace varnel::Paths {

std::string lastComponent(std::string_view path);

}  // namespace varnel::Paths
