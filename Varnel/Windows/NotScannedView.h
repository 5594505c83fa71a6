#pragma once
// What a scan window shows when its target has neither a running nor an
// open scan: "Not scanned yet", the last message (why a scan failed or
// stopped) or the invitation to scan, and the buttons that start a scan,
// as the user ("Scan", also Return) or, while the helper is ready, as
// administrator (disabled while any window scans as administrator). While
// the administrator scan is being started the buttons give way to a
// starting row. It follows the model, the helper and the app model as they
// change. Main thread.

#include <QWidget>

class QPushButton;

namespace varnel {

class KitText;
class ScanModel;
class StyledButton;

class NotScannedView : public QWidget {
    Q_OBJECT
public:
    explicit NotScannedView(ScanModel& model, QWidget* parent = nullptr);

    // The line under the title.
    static QString invitation(const QString& targetTitle);

    StyledButton* scanButton() const { return scan_; }
    StyledButton* administratorButton() const { return administrator_; }
    QWidget* startingRow() const { return starting_; }

private:
    void refresh();

    ScanModel& model_;
    KitText* line_ = nullptr;
    QWidget* buttons_;
    QWidget* starting_;
    StyledButton* scan_;
    StyledButton* administrator_;
    QWidget* lineHolder_;
};

}  // namespace varnel
