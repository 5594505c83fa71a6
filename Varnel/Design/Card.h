#pragma once
// A raised surface: its content stacked top to bottom, 10 apart and
// leading-aligned, inset by `padding`, on a rounded `Palette.surface`
// shape with no border or shadow. It takes the full width offered. For
// assistive technology it is a container whose children stay separate.
// Main thread.

#include <QWidget>

class QVBoxLayout;

namespace varnel {

class Card : public QWidget {
    Q_OBJECT
public:
    explicit Card(int padding, QWidget* parent = nullptr);

    // Appends a child to the content (the card becomes its parent).
    void add(QWidget* child);
    QVBoxLayout* content() const { return content_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QVBoxLayout* content_;
};

}  // namespace varnel
