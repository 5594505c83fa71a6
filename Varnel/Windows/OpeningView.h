#pragma once
// What a scan window shows while its saved scan opens: a spinner and
// "Opening <title>…", centred. Main thread.

#include <QWidget>

namespace varnel {

class ScanModel;

class OpeningView : public QWidget {
    Q_OBJECT
public:
    explicit OpeningView(ScanModel& model, QWidget* parent = nullptr);
    static QString text(const QString& targetTitle);
};

}  // namespace varnel
