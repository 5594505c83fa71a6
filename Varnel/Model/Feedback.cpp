/*
 * Builds the web address of the feedback form, with the running version as a query item, and hands
 * it to an injected opener or else to the desktop's. The form's text starts as the build's macro
 * and may be replaced at run time; form() checks it again at each call, so a later setForm takes
 * effect at once and open() does nothing while the text is unusable. Text and opener live in
 * function-local statics, each reached through one accessor that both reads and replaces it.
 */
#include "Varnel/Model/Feedback.h"

#include <QCoreApplication>
#include <QDesktopServices>

#ifndef VARNEL_FEEDBACK_FORM
#define VARNEL_FEEDBACK_FORM ""
#endif
#ifndef VARNEL_FEEDBACK_VERSION_FIELD
#define VARNEL_FEEDBACK_VERSION_FIELD "entry.757885670"
#endif

namespace varnel::Feedback {
namespace {

std::function<void(const QUrl&)>& opener() {
    static std::function<void(const QUrl&)> opener;
    return opener;
}

std::optional<QString>& address() {
    static std::optional<QString> address = QString::fromUtf8(VARNEL_FEEDBACK_FORM);
    return address;
}

}  // namespace

QString versionField() { return QString::fromUtf8(VARNEL_FEEDBACK_VERSION_FIELD); }

std::optional<QUrl> form() {
    const std::optional<QString>& text = address();
    if (!text || !text->startsWith(QLatin1String("https://"))) return std::nullopt;
    const QUrl url(*text, QUrl::StrictMode);
    if (!url.isValid() || url.host().isEmpty()) return std::nullopt;
    return url;
}

void setForm(const std::optional<QString>& text) { address() = text; }

std::optional<QString> defaultVersion() {
    const QString version = QCoreApplication::applicationVersion();
    if (version.isEmpty()) return std::nullopt;
    return version;
}

std::optional<QUrl> url(const QString& form, const std::optional<QString>& version) {
    QUrl url(form, QUrl::StrictMode);
    if (!url.isValid()) return std::nullopt;
    // Each value percent-encoded whole, so "&", "=", "+" and spaces in a
    // version stay inside its item.
    QString query = QStringLiteral("usp=pp_url");
    if (version) {
        query += QLatin1Char('&') + QString::fromLatin1(QUrl::toPercentEncoding(versionField())) + QLatin1Char('=') +
                 QString::fromLatin1(QUrl::toPercentEncoding(*version));
    }
    url.setQuery(query, QUrl::StrictMode);
    if (!url.isValid()) return std::nullopt;
    return url;
}

std::optional<QUrl> url(const std::optional<QString>& version) {
    const auto address = form();
    if (!address) return std::nullopt;
    // Passed on fully encoded because the other overload parses the text again in strict mode,
    // which can refuse characters left decoded.
    return url(address->toString(QUrl::FullyEncoded), version);
}

void open() {
    const auto address = url();
    if (!address) return;
    if (opener())
        opener()(*address);
    else
        QDesktopServices::openUrl(*address);
}

void setOpener(std::function<void(const QUrl&)> to) { opener() = std::move(to); }

}  // namespace varnel::Feedback
