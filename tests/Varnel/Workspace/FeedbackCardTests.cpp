// The feedback card, last in the sidebar while a scan is open: absent in a
// build without a feedback form, and with one, hidden for good by either of
// its buttons, in every window and after a restart; only Give Feedback…
// opens the form.

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QVBoxLayout>

#include "Varnel/Model/Feedback.h"
#include "Varnel/Platform/AppStorage.h"
#include "Varnel/Workspace/FeedbackCard.h"
#include "Varnel/Workspace/WorkspaceSidebar.h"
#include "support/WalkFixture.h"
#include "tests/Varnel/Model/AppModelFixture.h"

namespace varnel {
namespace feedback_card_tests {

struct CardFixture : test::AppModelFixture {
    QList<QUrl> opened;
    std::unique_ptr<ScanModel> model;

    CardFixture() {
        Feedback::setOpener([this](const QUrl& url) { opened.push_back(url); });
        const std::string root = trees / "T";
        test::makeFolder(root);
        test::makeFile(root + "/a", 4000);
        volumes.existing.insert(root);
        auto [saved, index] = SavedScanStore(storeFolder / "scans").prepare(root, FullDiskAccess::granted, home.path(), false).run();
        model = std::make_unique<ScanModel>(*app, ScanWindowKey::of(ScanTarget::identify(root)),
                                            ScanModel::Services{store, &clock, home.path(), {}});
        model->show(saved, index, false);
    }
    ~CardFixture() {
        Feedback::setOpener({});
        Feedback::setForm(std::nullopt);
    }
};

// The card of a sidebar, when it has one that shows.
FeedbackCard* shownCard(const WorkspaceSidebar& sidebar) {
    auto* card = sidebar.findChild<FeedbackCard*>(QStringLiteral("feedback card"));
    return card && !card->isHidden() ? card : nullptr;
}

TEST(FeedbackCard, AbsentWithoutAFormLastWithOne) {
    CardFixture f;
    {
        WorkspaceSidebar sidebar(*f.model, &f.storage);
        EXPECT_FALSE(sidebar.findChild<FeedbackCard*>()) << "no form in this build: no card";
    }
    Feedback::setForm(QStringLiteral("https://forms.example.org/f"));
    WorkspaceSidebar sidebar(*f.model, &f.storage);
    FeedbackCard* card = shownCard(sidebar);
    ASSERT_TRUE(card);
    // Last among the sidebar's sections.
    QLayout* sections = card->parentWidget()->layout();
    int last = -1;
    for (int i = 0; i < sections->count(); ++i) {
        if (sections->itemAt(i)->widget()) last = i;
    }
    EXPECT_EQ(sections->itemAt(last)->widget(), card);
    // Not while nothing is open.
    f.model->close();
    EXPECT_FALSE(shownCard(sidebar));
}

TEST(FeedbackCard, EitherButtonHidesItForGoodOnlyGiveOpensTheForm) {
    for (const char* button : {"feedback card not now", "feedback card give"}) {
        CardFixture f;
        Feedback::setForm(QStringLiteral("https://forms.example.org/f"));
        WorkspaceSidebar first(*f.model, &f.storage), second(*f.model, &f.storage);
        ASSERT_TRUE(shownCard(first) && shownCard(second)) << button;
        shownCard(first)->findChild<QAbstractButton*>(QString::fromLatin1(button))->click();
        EXPECT_FALSE(shownCard(first)) << button;
        EXPECT_FALSE(shownCard(second)) << button << ": every window follows";
        const bool gives = QByteArray(button).endsWith("give");
        EXPECT_EQ(f.opened.size(), gives ? 1 : 0) << button;
        if (gives) {
            EXPECT_EQ(f.opened[0].toString(), QStringLiteral("https://forms.example.org/f?usp=pp_url"));
        }
        // The next start keeps it hidden.
        AppStorage again(QString::fromStdString(f.storeFolder / "settings.ini"));
        EXPECT_TRUE(again.boolean(StorageKeys::feedbackCardHidden)) << button;
        WorkspaceSidebar later(*f.model, &again);
        EXPECT_FALSE(shownCard(later)) << button;
    }
}

}  // namespace feedback_card_tests
}  // namespace varnel
