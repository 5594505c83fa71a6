/*
 * Each walker thread works on its own slot of a vector that never resizes, so sends need no lock,
 * and settle() empties the slots afterwards.
 */
#include "VarnelHelper/ChunkDelivery.h"

#include "VarnelCore/Helper/HelperCalls.h"

namespace varnel {

int32_t ChunkDelivery::answer(Unanswered& slot) {
    if (!slot.sent) return 0;
    auto answered = HelperCalls::received(connection_, std::move(*slot.sent), slot.deadline);
    // Emptied after a failure too, so settle() does not take the same answer twice.
    slot.sent.reset();
    return answered.ok() ? answered.value : answered.status;
}

int32_t ChunkDelivery::send(int thread, std::span<const uint8_t> chunk) {
    Unanswered& slot = unanswered_[size_t(thread)];  // the walk numbers its threads 0 ..< walkerThreads()
    if (int32_t earlier = answer(slot); earlier != 0) return earlier;
    slot.sent = HelperCalls::sendReceive(connection_, chunk, thread);
    slot.deadline = std::chrono::steady_clock::now() + wait_;
    return 0;
}

int32_t ChunkDelivery::settle() {
    int32_t first = 0;
    for (Unanswered& slot : unanswered_) {
        // Goes on past a failure; the code kept is the lowest-numbered failing thread's.
        if (int32_t code = answer(slot); code != 0 && first == 0) first = code;
    }
    return first;
}

}  // namespace varnel
