/*
 * Makes an authorization for one helper operation and turns it into the external form that goes
 * with the request. Either constructor ends with external_ set or with a sentence in failure_,
 * never both, and the first step that is seen to fail ends the work.
 */
#include "Varnel/Helper/HelperRight.h"

namespace varnel {

namespace {

std::string notStarted(int32_t status) {
    return "The system refused to start an authorization (" + Rights::describe(status) + ").";
}
constexpr const char* notPassed = "The authorization could not be passed to the helper.";

}  // namespace

HelperRight::HelperRight(std::string_view right, Authority& authority) : authority_(authority) {
    Rights::Created created = Rights::create();
    if (!created.authorization) {
        failure_ = notStarted(created.status);
        return;
    }
    authorization_ = std::move(created.authorization);
    Rights::claim(std::string(right), *authorization_);
    external_ = Rights::externalForm(*authorization_);
    if (!external_) failure_ = notPassed;
}

HelperRight::HelperRight(std::string_view right, std::string_view verb, const std::string& prompt,
                         Authority& authority)
    : authority_(authority) {
    Rights::Created created = Rights::create();
    if (!created.authorization) {
        failure_ = notStarted(created.status);
        return;
    }
    // Stored before the right is asked for, so that the destructor frees the authorization also
    // after a cancelled or refused request.
    authorization_ = std::move(created.authorization);
    const int32_t status = Rights::copy(std::string(right), *authorization_, prompt,
                                        Rights::flagInteractionAllowed | Rights::flagExtendRights |
                                            Rights::flagPreAuthorize,
                                        authority_);
    // Cancelling gets a sentence of its own without a status; any other refusal names the verb and
    // the status, as in "the right to scan (...)".
    if (status == Rights::canceled) {
        failure_ = "The administrator password was not given.";
        return;
    }
    if (status != Rights::success) {
        failure_ = "The system did not grant the right to " + std::string(verb) + " (" + Rights::describe(status) + ").";
        return;
    }
    external_ = Rights::externalForm(*authorization_);
    if (!external_) failure_ = notPassed;
}

HelperRight::~HelperRight() {
    // Empty only when create gave no authorization, and then there is nothing to free.
    if (authorization_) Rights::free(*authorization_, Rights::flagDestroyRights, authority_);
}

}  // namespace varnel
