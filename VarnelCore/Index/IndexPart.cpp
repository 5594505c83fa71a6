/*
 * Syncs parts in parallel, one thread each where possible, and collects their codes by part
 * position.
 */
#include "VarnelCore/Index/IndexPart.h"

#include <system_error>

namespace varnel {

PartSyncs::PartSyncs(std::vector<IndexPart>& parts) : codes_(parts.size(), 0) {
    threads_.reserve(parts.size());
    for (size_t k = 0; k < parts.size(); ++k) {
        try {
            // Each thread writes only slot k of the already full-sized codes_, so no lock is
            // needed.
            threads_.emplace_back([this, &part = parts[k], k] { codes_[k] = part.spill.sync(); });
        } catch (const std::system_error&) {
            codes_[k] = parts[k].spill.sync();
        }
    }
}

int32_t PartSyncs::wait() {
    for (std::jthread& thread : threads_) {
        if (thread.joinable()) thread.join();
    }
    // The joins above end all writes to codes_; codes 0, 5, 7 give 5.
    for (int32_t code : codes_) {
        if (code != 0) return code;
    }
    return 0;
}

}  // namespace varnel
