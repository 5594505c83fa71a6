#include "VarnelCore/Index/IndexError.h"

namespace varnel {

// A fixed text per case, for logs and test failures only; what the user sees
// is composed by whoever shows the error, from its fields.
const char* IndexError::what() const noexcept {
    switch (case_) {
    case Case::write: return "index write error";
    case Case::open: return "index open error";
    case Case::damaged: return "index file damaged";
    case Case::outdated: return "index file outdated";
    }
    return "index error";
}

}  // namespace varnel
