#pragma once
// A run of text in one font role and one palette colour, shown verbatim.
// It wraps at word boundaries onto at most `maxLines` lines (0: as many as
// it needs) and ends the last line it shows with an ellipsis when text is
// left over; its height follows its width. Main thread.

#include <QString>
#include <QWidget>

#include "Varnel/Design/Palette.h"

namespace varnel {

class KitText : public QWidget {
    Q_OBJECT
public:
    KitText(QString text, const QFont& font, const Palette::Color& color, int maxLines = 0,
            Qt::Alignment alignment = Qt::AlignLeft, QWidget* parent = nullptr);

    const QString& text() const { return text_; }
    // A new text, also as the accessible name; the layout learns its size.
    void setText(const QString& text);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

    // Marks the text as a heading for assistive technology.
    void setHeading(bool heading) { heading_ = heading; }
    bool isHeading() const { return heading_; }
    // What assistive technology reads in place of the text shown (a figure
    // that rolls reads its final value); empty: the text itself.
    void setSpoken(const QString& spoken);
    const QString& spoken() const { return spoken_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString text_;
    QFont font_;
    const Palette::Color* color_;
    int maxLines_;
    Qt::Alignment alignment_;
    bool heading_ = false;
    QString spoken_;
};

// The small caption above a section: `text` in the eyebrow role, muted.
class Eyebrow : public KitText {
    Q_OBJECT
public:
    explicit Eyebrow(const QString& text, QWidget* parent = nullptr);
};

}  // namespace varnel
