#pragma once
// The card that asks for feedback, last in a scan window's sidebar: a
// speech bubble and "How is Varnel so far?", a line on what it takes, and
// two buttons (side by side where both fit whole, else one above the
// other). Give Feedback… opens the form in the browser, Not Now
// opens nothing; both hide the card for good (`VarnelFeedbackCardHidden`
// in app storage, which every sidebar follows at once). It shows nothing
// while that key is true. The sidebar makes it only when the build has a
// feedback form. For assistive technology it is one container, "feedback
// card", whose buttons stay reachable. Main thread.

#include <QWidget>

class QBoxLayout;

namespace varnel {

class AppStorage;

class FeedbackCard : public QWidget {
    Q_OBJECT
public:
    explicit FeedbackCard(AppStorage& storage, QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void follow();

    AppStorage& storage_;
    QBoxLayout* buttons_;
    QWidget* give_;
    QWidget* notNow_;
};

}  // namespace varnel
