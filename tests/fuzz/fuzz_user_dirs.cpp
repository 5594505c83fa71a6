// Feeds arbitrary bytes to the reader of user-dirs.dirs. Whatever it finds is
// a path in the home or an absolute one, without a trailing "/".

#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "VarnelCore/Paths/HomePlaces.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const auto folder = varnel::HomePlaces::downloadFolder(text, "/home/fuzz");
    if (!folder) return 0;
    if (folder->empty() || (*folder)[0] != '/') std::abort();
    if (folder->size() > 1 && folder->back() == '/') std::abort();
    if (folder->size() > size + 10) std::abort();  // never more than the line and the home
    return 0;
}
