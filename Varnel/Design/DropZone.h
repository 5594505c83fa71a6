#pragma once
// The invitation to drop a folder: a folder symbol and two lines, centred
// in a zone at least 120 high and as wide as offered, under a dashed
// rounded border. It accepts nothing itself; whoever shows it handles the
// drop. Main thread.

#include <QVector>
#include <QWidget>

namespace varnel {

class DropZone : public QWidget {
    Q_OBJECT
public:
    explicit DropZone(QWidget* parent = nullptr);

    static constexpr qreal lineWidth = 1.5;
    // The border's dashes in logical pixels: 5 drawn, 4 skipped.
    static constexpr qreal dash = 5, skip = 4;
    // The same pattern as a pen takes it, in units of its width.
    static QVector<qreal> dashPattern();

protected:
    void paintEvent(QPaintEvent* event) override;
};

}  // namespace varnel
