#pragma once
// The banner that asks for access to every folder: a shield, `title` over
// `detail` (which wraps onto as many lines as it needs), and a primary
// button at the trailing end that calls `openSettings`, on a rounded
// `Palette.surface`. Its height follows its width. Main thread.

#include <functional>

#include <QWidget>

namespace varnel {

class AccessBanner : public QWidget {
    Q_OBJECT
public:
    AccessBanner(const QString& title, const QString& detail, std::function<void()> openSettings,
                 QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
};

}  // namespace varnel
