#pragma once
// The scan window's toolbar: "Disks" back to the start window, the sidebar
// button, the window's title over its subtitle (the desktop's title bar has
// no subtitle, so the toolbar carries both, as header bars do), the search
// field (the find model's text; Return hands the keyboard to the results,
// Escape empties it), the status item (a running scan's
// share, meter, folder and Stop; the starting or rescanning row; or
// Rescan) and the inspector button. While the window opens a saved scan or
// shows that nothing is scanned only "Disks" and the titles show. It reads
// the window's scan model, which the window tells it about through
// `refresh`. Main thread.

#include <functional>

#include <QWidget>


class QLineEdit;

namespace varnel {

class BackToDisksButton;
class KitText;
class ScanModel;
class StyledButton;
class ToolbarButton;

class ScanToolbar : public QWidget {
    Q_OBJECT
public:
    // `dismiss` closes the window past its block while a scan runs.
    ScanToolbar(ScanModel& model, std::function<void()> dismiss,
                QWidget* parent = nullptr);

    // The items of the workspace, or only "Disks" and the titles.
    void setFull(bool full);
    bool isFull() const { return full_; }
    void setTitles(const QString& title, const QString& subtitle);
    // Reads the model again.
    void refresh();

    BackToDisksButton* backButton() const { return back_; }
    ToolbarButton* sidebarButton() const { return sidebar_; }
    ToolbarButton* inspectorButton() const { return inspector_; }
    QLineEdit* searchField() const { return search_; }
    QString title() const;
    QString subtitle() const;

    // What the status item shows.
    enum class Status { none, progress, starting, rescan };
    Status status() const { return status_; }

Q_SIGNALS:
    // Return in the search field, or Down while it searches: the keyboard
    // goes to the results.
    void searchSubmitted();
    // Escape in the search field ended the search: the keyboard goes to
    // the list of the view that came back.
    void searchEnded();

protected:
    void paintEvent(QPaintEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void showProgress();
    void bindSearch();

    ScanModel& model_;
    bool full_ = true;
    Status status_ = Status::none;
    BackToDisksButton* back_;
    ToolbarButton* sidebar_;
    KitText* title_ = nullptr;
    KitText* subtitle_ = nullptr;
    QWidget* titles_;
    QLineEdit* search_;
    QWidget* progress_;
    KitText* percent_ = nullptr;
    QWidget* meterHolder_;
    QWidget* meter_ = nullptr;
    double meterFraction_ = -1;
    KitText* folder_;
    StyledButton* stop_;
    QWidget* starting_;
    KitText* startingText_ = nullptr;
    ToolbarButton* rescan_;
    ToolbarButton* inspector_;
};

}  // namespace varnel
