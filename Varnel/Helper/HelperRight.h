#pragma once
// The right for one operation of the helper, as the claim the helper is
// handed with the request: for an administrator scan asked of the
// authorization service here, with the password dialog allowed; for a delete
// only named, since the helper asks the administrator itself, in words it
// makes from the paths. The authorization lives as long as this object: the
// caller keeps it until the helper has checked the right it was handed.
//
// Thread rule: made and used on one thread (an operation's worker).

#include <optional>
#include <string>
#include <string_view>

#include "VarnelCore/Helper/Rights.h"

namespace varnel {

class HelperRight {
public:
    // `right` is HelperIdentity::scanRight or deleteRight; `verb` ("scan",
    // "delete") names it in the failure sentence.
    HelperRight(std::string_view right, std::string_view verb, const std::string& prompt, Authority& authority);
    // Only names `right`, for the helper to ask.
    HelperRight(std::string_view right, Authority& authority);
    ~HelperRight();
    HelperRight(const HelperRight&) = delete;
    HelperRight& operator=(const HelperRight&) = delete;

    // The right's external form for the helper; absent exactly when
    // failure() says why.
    const std::optional<Rights::ExternalForm>& external() const { return external_; }
    const std::string& failure() const { return failure_; }

private:
    Authority& authority_;
    std::optional<Rights::Authorization> authorization_;
    std::optional<Rights::ExternalForm> external_;
    std::string failure_;
};

}  // namespace varnel
