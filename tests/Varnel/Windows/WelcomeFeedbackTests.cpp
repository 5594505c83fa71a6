// The welcome panel's feedback line: hidden in a build without a feedback
// form, and with one, opening it.

#include <gtest/gtest.h>

#include <QAbstractButton>

#include "Varnel/Model/Feedback.h"
#include "Varnel/Windows/WelcomeView.h"
#include "tests/Varnel/Workspace/StorelessModel.h"

namespace varnel {
namespace welcome_feedback_tests {

TEST(WelcomeView, TheFeedbackLineOnlyWithAForm) {
    test::StorelessModel model("/");
    const auto nothing = [](const std::string&, const ScanIntent&) {};
    {
        WelcomeView view(*model.app, nothing, [] {}, [] {});
        EXPECT_FALSE(view.findChild<QAbstractButton*>("welcome feedback"));
    }
    QList<QUrl> opened;
    Feedback::setOpener([&opened](const QUrl& url) { opened.push_back(url); });
    Feedback::setForm(QStringLiteral("https://forms.example.org/f"));
    WelcomeView view(*model.app, nothing, [] {}, [] {});
    auto* line = view.findChild<QAbstractButton*>("welcome feedback");
    ASSERT_TRUE(line);
    line->click();
    EXPECT_EQ(opened, QList<QUrl>{QUrl("https://forms.example.org/f?usp=pp_url")});
    Feedback::setOpener({});
    Feedback::setForm(std::nullopt);
}

}  // namespace welcome_feedback_tests
}  // namespace varnel
