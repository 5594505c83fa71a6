#pragma once
// Asking for feedback: a web form outside the application, opened in the
// user's browser with the program's version filled in. The form's address
// is fixed when the program is built (empty by default); a build without
// one, or with one that is not on HTTPS, has no form, and then every way to
// it (the Send Feedback… command, the welcome panel's line, the sidebar's
// card) is hidden rather than shown doing nothing. Main thread.

#include <functional>
#include <optional>

#include <QString>
#include <QUrl>

namespace varnel::Feedback {

// The form's field for the program's version (the build may name another).
QString versionField();

// The form's address; none when the build names no usable one.
std::optional<QUrl> form();
// Whether there is a form to open.
inline bool available() { return form().has_value(); }
// Puts another address in the build's place, or none (tests, pictures).
void setForm(const std::optional<QString>& address);

// The running program's version; none when it has none.
std::optional<QString> defaultVersion();

// `form` with its query replaced by "usp"="pp_url" and, when a version is
// given (even an empty one), the version field with it, percent-encoded;
// none when `form` cannot be taken apart into components.
std::optional<QUrl> url(const QString& form, const std::optional<QString>& version);
// The same for the build's form; none without one.
std::optional<QUrl> url(const std::optional<QString>& version = defaultVersion());

// Hands the address to the user's browser; nothing without a form.
void open();
// What hands an address to the browser: the desktop's default opener
// unless a test puts another in its place (none restores it).
void setOpener(std::function<void(const QUrl&)> opener);

}  // namespace varnel::Feedback
