#pragma once
// The preview window: one tool window for the process that shows one item
// of a list at a time (an image, the start of a text, a folder's figures or
// any item's facts with an Open button), in place of the desktop's quick
// look. The window that shows it owns the list while it is up and follows
// its own selection; Space and Escape close it, Left and Right move through
// the list.
//
// An item's content is read through the window's executor, on a pool of
// its own (PreviewContent), and shown when it arrives, if it is still the
// item on show; a slow or hung disk never holds up the window or the map.
//
// GUI thread only.

#include <cstdint>
#include <vector>

#include <QPointer>
#include <QWidget>

#include "Varnel/Preview/PreviewContent.h"

class QLabel;
class QPlainTextEdit;
class QPushButton;

namespace varnel {
class StyledButton;
}
class QStackedWidget;

namespace varnel {

class PoolExecutor;

class PreviewWindow final : public QWidget {
    Q_OBJECT
public:
    // The one window of the process, made on first use.
    static PreviewWindow& shared();
    // Whether the window exists and is shown (without making it).
    static bool shownFor(const QObject* owner);

    // Shows `items` starting at `current`, for `owner` (the window whose
    // selection it follows).
    void present(std::vector<PreviewItem> items, size_t current, QObject* owner);
    // Replaces the list while shown for `owner`; the first item shows.
    void follow(std::vector<PreviewItem> items, const QObject* owner);
    // Moves through the list; nothing past its ends.
    void step(int by);
    void setVisible(bool visible) override;

    const std::vector<PreviewItem>& items() const { return items_; }
    size_t current() const { return current_; }
    // The content on show; Kind::missing with no name until it arrives.
    const PreviewContent& content() const { return content_; }
    QObject* owner() const { return owner_; }

    static constexpr int width = 720, height = 540;

Q_SIGNALS:
    // The content of the current item is on show.
    void contentShown();

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    PreviewWindow();
    void load();
    void show(PreviewContent content);
    // Gives the texts and the text page the kit's colours of the appearance.
    void colour();

    std::vector<PreviewItem> items_;
    size_t current_ = 0;
    QPointer<QObject> owner_;
    PreviewContent content_;
    uint64_t serial_ = 0;  // of the item last asked for
    PoolExecutor* executor_;

    QStackedWidget* pages_;
    QLabel* picture_;
    QPlainTextEdit* text_;
    QWidget* facts_;
    QLabel* icon_;
    QLabel* title_;
    QLabel* details_;
    StyledButton* open_;
    QLabel* position_;
};

}  // namespace varnel
