// The feedback form's address: its query items, and a build without a form.

#include <gtest/gtest.h>

#include <QUrlQuery>

#include "Varnel/Model/Feedback.h"

namespace varnel {
namespace feedback_tests {

TEST(Feedback, TheAddressCarriesItsQueryItemsInOrder) {
    const QString form = QStringLiteral("https://forms.example.org/d/e/abc/viewform?stale=1");
    struct Case {
        const char* name;
        std::optional<QString> version;
        const char* query;
    } cases[] = {
        {"a version", QStringLiteral("2.1"), "usp=pp_url&entry.757885670=2.1"},
        {"no version", std::nullopt, "usp=pp_url"},
        {"an empty version", QString(), "usp=pp_url&entry.757885670="},
        {"a version that needs encoding", QStringLiteral("2.1 beta&x=1+2"),
         "usp=pp_url&entry.757885670=2.1%20beta%26x%3D1%2B2"},
    };
    for (const Case& c : cases) {
        const auto url = Feedback::url(form, c.version);
        ASSERT_TRUE(url) << c.name;
        EXPECT_EQ(url->toString(QUrl::RemoveQuery), QStringLiteral("https://forms.example.org/d/e/abc/viewform"))
            << c.name;
        EXPECT_EQ(url->query(QUrl::FullyEncoded).toStdString(), c.query) << c.name;
        // Read back, the items hold what was given.
        const QUrlQuery items(*url);
        EXPECT_EQ(items.queryItemValue("usp"), QStringLiteral("pp_url")) << c.name;
        if (c.version) {
            EXPECT_EQ(items.queryItemValue("entry.757885670", QUrl::FullyDecoded), *c.version) << c.name;
        }
    }
    EXPECT_FALSE(Feedback::url(QStringLiteral("https://exa mple.org/%zz"), QStringLiteral("1")))
        << "an address that cannot be taken apart";
}

TEST(Feedback, ABuildWithoutAFormOpensNothing) {
    // The build names no form: nothing to open, and every way to it hidden.
    EXPECT_FALSE(Feedback::available());
    EXPECT_FALSE(Feedback::url());
    QList<QUrl> opened;
    Feedback::setOpener([&opened](const QUrl& url) { opened.push_back(url); });
    Feedback::open();
    EXPECT_TRUE(opened.isEmpty());
    // A form on plain HTTP is no form either.
    Feedback::setForm(QStringLiteral("http://forms.example.org/f"));
    EXPECT_FALSE(Feedback::available());
    Feedback::setForm(QStringLiteral("https://forms.example.org/f"));
    ASSERT_TRUE(Feedback::available());
    Feedback::open();
    ASSERT_EQ(opened.size(), 1);
    EXPECT_EQ(opened[0].toString(), QStringLiteral("https://forms.example.org/f?usp=pp_url"))
        << "the test program has no version";
    Feedback::setOpener({});
    Feedback::setForm(std::nullopt);
}

}  // namespace feedback_tests
}  // namespace varnel
