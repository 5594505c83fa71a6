/*
 * Gives each scan failure a fixed English phrase for what(); the path and the errno stay out of it
 * and are read separately.
 */
#include "VarnelCore/Scan/ScanError.h"

namespace varnel {

const char* ScanError::what() const noexcept {
    switch (case_) {
    case Case::unreadableRoot: return "scan root unreadable";
    case Case::notAFolder: return "scan root is not a folder";
    case Case::indexNotWritten: return "scan index not written";
    case Case::networkVolume: return "scan root on a network volume";
    case Case::cancelled: return "scan cancelled";
    }
    return "scan error";
}

}  // namespace varnel
