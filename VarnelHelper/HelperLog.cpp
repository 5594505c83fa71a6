#include "VarnelHelper/HelperLog.h"

#include <unistd.h>

#include <cerrno>

#include "VarnelCore/Helper/DeletePrompt.h"

namespace varnel {

std::string HelperLog::escape(std::string_view text) { return DeletePrompt::shown(text); }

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
