#pragma once
// A run of text in one font role and one palette colour, shown verbatim.
// It wraps at word boundaries onto at most `maxLines` lines (0: as many as
// it needs) and ends the last line it shows with an ellipsis when text is
// left over; its height follows its width. Given an elide mode it is one
// line instead, cut to its width at the end (Qt::ElideRight), in the middle
// (Qt::ElideMiddle: a path keeps its start and its last folder) or at the
// start, and cut again at each resize; assistive technology reads the whole
// text, and the tool tip shows it where asked. Main thread.

#include <QString>
#include <QWidget>

#include "Varnel/Design/Palette.h"

namespace varnel {

class KitText : public QWidget {
    Q_OBJECT
public:
    KitText(QString text, const QFont& font, const Palette::Color& color, int maxLines = 0,
            Qt::Alignment alignment = Qt::AlignLeft, QWidget* parent = nullptr);
    // One line cut to its width by `elide` (see setElide).
    KitText(QString text, const QFont& font, const Palette::Color& color, Qt::TextElideMode elide,
            QWidget* parent = nullptr, Qt::Alignment alignment = Qt::AlignLeft);

    const QString& text() const { return text_; }
    // A new text, also as the accessible name; the layout learns its size.
    void setText(const QString& text);
    const Palette::Color& color() const { return *color_; }
    void setColor(const Palette::Color& color);

    // One line cut to the width by `mode`, as high as the font's line and
    // as wide as its layout makes it (Qt::ElideNone: wrapping, as made).
    void setElide(Qt::TextElideMode mode);
    Qt::TextElideMode elide() const { return elide_; }
    // The line as drawn at the present width (elided modes only).
    QString shown() const;
    // Whether the tool tip shows the whole text (for a line often cut).
    void setTipShowsText(bool shows);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override { return elide_ == Qt::ElideNone; }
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
    Qt::TextElideMode elide_ = Qt::ElideNone;
    bool tipShowsText_ = false;
};

// The small caption above a section: `text` in the eyebrow role, muted.
class Eyebrow : public KitText {
    Q_OBJECT
public:
    explicit Eyebrow(const QString& text, QWidget* parent = nullptr);
};

}  // namespace varnel
