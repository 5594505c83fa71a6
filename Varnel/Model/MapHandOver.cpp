#include "Varnel/Model/MapHandOver.h"

namespace varnel {

void MapHandOver::release() {
    if (!held_) return;
    held_ = false;
    Q_EMIT released();
}

}  // namespace varnel
