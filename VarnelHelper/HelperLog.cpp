#include "VarnelHelper/HelperLog.h"

#include <unistd.h>

#include <cerrno>

namespace varnel {

std::string HelperLog::escape(std::string_view text) {
    static constexpr char digits[] = "0123456789abcdef";
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte == '\\') {
            out += "\\\\";
        } else if (byte < 0x20 || byte == 0x7f) {
            out += "\\x";
            out += digits[byte >> 4];
            out += digits[byte & 15];
        } else {
            out += c;
        }
    }
    return out;
}

void StderrLog::emit(const std::string& line) {
    // One write per line, so lines of different threads never interleave.
    std::string whole = line + "\n";
    size_t done = 0;
    while (done < whole.size()) {
        ssize_t written = ::write(STDERR_FILENO, whole.data() + done, whole.size() - done);
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) return;
        done += size_t(written);
    }
}

}  // namespace varnel
