#pragma once
// The first-run panel of the start window: a greeting, the button that
// scans (or opens) the startup volume, how deleting works and what the
// program reads, links to choosing a folder and to the full list, a
// request for feedback, and beside the text a small sample map in the kind
// colours. It reads the app model's startup volume and follows it in
// place (its widgets, and so the focus, stay), and calls the actions the
// start window hands in. Main thread.

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <QAbstractButton>
#include <QWidget>

#include "Varnel/Model/ScanIntent.h"
#include "Varnel/Model/VolumeCard.h"

class QVBoxLayout;

namespace varnel {

class AppModel;
class KitText;
class StyledButton;

// A button drawn as a link: its title in the accent colour, underlined
// while the pointer or the keyboard is on it.
class LinkButton : public QAbstractButton {
    Q_OBJECT
public:
    LinkButton(const QString& title, const QFont& font, QWidget* parent = nullptr);
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
};

class WelcomeView : public QWidget {
    Q_OBJECT
public:
    WelcomeView(AppModel& model, std::function<void(const std::string&, const ScanIntent&)> scan,
                std::function<void()> chooseFolder, std::function<void()> showAll, QWidget* parent = nullptr);

    // What the startup button asks of its card: a new scan when the card
    // has no saved scan, else opening the saved one.
    static ScanIntent startupIntent(const VolumeCard& card);

    // The startup button; none without a startup volume card.
    StyledButton* startupButton() const { return startup_ ? startupButton_ : nullptr; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void build();
    void refresh();
    void addFeedback();

    AppModel& model_;
    std::function<void(const std::string&, const ScanIntent&)> scan_;
    std::function<void()> chooseFolder_, showAll_;
    std::optional<VolumeCard> startup_;  // what the panel shows now
    KitText* invitation_ = nullptr;       // "Scan <volume> and Varnel shows …"
    StyledButton* startupButton_ = nullptr;
    QWidget* sampleMap_ = nullptr;
    QVBoxLayout* column_ = nullptr;       // the text column
    QWidget* texts_ = nullptr;
    QWidget* showAllLink_ = nullptr;
    // The feedback line's widgets, made the first time there is a form.
    std::vector<QWidget*> feedback_;
};

}  // namespace varnel
