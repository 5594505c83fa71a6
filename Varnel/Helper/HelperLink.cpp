/*
 * Opens a connection to the helper, asks for its identity and hands the link out only if the
 * launch hash matches, with one further attempt after a pause when the first does not succeed.
 * Calls made through a link leave their status as text under the lock, where lastError copies it
 * out. At most two connections are opened, and a link that is not handed out is invalidated before
 * it is destroyed.
 */
#include "Varnel/Helper/HelperLink.h"

#include <thread>

namespace varnel {

std::string HelperLink::describe(int32_t status) {
    switch (status) {
    case 0: return "no error";
    case Connection::timedOut: return "no reply in time";
    case Connection::connectionGone: return "the connection to the helper ended";
    case HelperCalls::malformed: return "the helper's reply could not be read";
    default: return "error " + std::to_string(status);
    }
}

HelperLink::~HelperLink() = default;

void HelperLink::noteStatus(int32_t status) {
    std::string text = describe(status);
    std::lock_guard guard(lock_);
    lastError_ = std::move(text);
}

std::string HelperLink::lastError() const {
    std::lock_guard guard(lock_);
    return lastError_;
}

std::unique_ptr<HelperLink> HelperLink::verified(Connector& connector, const std::string& expectedHash,
                                                 const Exports& exports, const HelperTimings& timings) {
    auto open = [&]() -> std::unique_ptr<HelperLink> {
        // Shared by the handler and the link, because the handler goes to connect before the link
        // exists. It stays false for a link given up on, so ending that one does not run the
        // caller's handler.
        auto chosen = std::make_shared<std::atomic<bool>>(false);
        std::function<void()> invalidation;
        if (exports.invalidation)
            invalidation = [chosen, then = exports.invalidation] {
                if (chosen->load()) then();
            };
        auto connection = connector.connect(exports.handler, std::move(invalidation));
        if (!connection) return nullptr;
        return std::unique_ptr<HelperLink>(new HelperLink(std::move(connection), std::move(chosen)));
    };
    auto identityOf = [&](HelperLink& link) {
        return link.call<HelperCalls::Identity>(
            [&](Connection& c) { return HelperCalls::identity(c, timings.identity); });
    };

    auto choose = [](std::unique_ptr<HelperLink> link) {
        // Chosen before any call of the operation is sent: a connection that
        // ended earlier fails that call instead.
        link->chosen_->store(true);
        return link;
    };
    std::unique_ptr<HelperLink> link = open();
    if (link) {
        auto answer = identityOf(*link);
        if (answer.ok() && answer.value.launchHash == expectedHash) return choose(std::move(link));
        // Only a helper that answered with another hash is known to be stale.
        if (answer.ok())
            link->call<HelperCalls::Nothing>([&](Connection& c) { return HelperCalls::quit(c, timings.quit); });
        link->invalidate();
        link.reset();
    }
    // The pause comes before the second try whatever went wrong, also when no connection opened or
    // no identity came; with the default timings it is 1000 ms.
    std::this_thread::sleep_for(timings.afterQuit);
    link = open();
    if (!link) return nullptr;
    auto answer = identityOf(*link);
    if (answer.ok() && answer.value.launchHash == expectedHash) return choose(std::move(link));
    link->invalidate();
    return nullptr;
}

}  // namespace varnel
