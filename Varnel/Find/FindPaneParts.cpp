/*
 * Builds the shared layout pieces of the pages from KitText labels and plain Qt layouts, leaving
 * each caller to place the result in its own layout and to fill in any text that starts out empty.
 */
#include "Varnel/Find/FindPaneParts.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

#include "Varnel/Design/FontRoles.h"
#include "Varnel/Design/KitText.h"
#include "Varnel/Design/Palette.h"

namespace varnel::find_pane {

// The equal stretches above and below the text share the spare height, which keeps the sentence in
// the middle. The text is a child of the returned holder, so the pointer written to `text` is
// valid only while that holder lives.
QWidget* centred(KitText*& text, QWidget* parent) {
    auto* holder = new QWidget(parent);
    auto* column = new QVBoxLayout(holder);
    column->setContentsMargins(20, 20, 20, 20);
    column->addStretch(1);
    text = new KitText(QString(), Font::varnelCallout(), Palette::inkMuted, 0, Qt::AlignHCenter, holder);
    text->setObjectName(QStringLiteral("find message"));
    column->addWidget(text);
    column->addStretch(1);
    return holder;
}

// The texts belong to `parent` at once, but the returned row has no owner until the caller adds it
// to a layout.
QHBoxLayout* titledHeader(const QString& title, const QString& note, const QString& identifier, QWidget* parent) {
    auto* header = new QHBoxLayout;
    header->setContentsMargins(12, 10, 12, 10);
    header->setSpacing(8);
    auto* titles = new QVBoxLayout;
    titles->setSpacing(2);
    auto* heading = new KitText(title, Font::varnelHeadline(), Palette::ink, 1, Qt::AlignLeft, parent);
    heading->setObjectName(identifier);
    heading->setHeading(true);
    titles->addWidget(heading);
    if (!note.isEmpty())
        titles->addWidget(new KitText(note, Font::varnelCaption(), Palette::inkMuted, 0, Qt::AlignLeft, parent));
    // Stretch 1 gives the titles the spare width, so chips added later without stretch sit at the
    // far end.
    header->addLayout(titles, 1);
    header->addSpacing(8);
    return header;
}

KitText* caption(const QString& identifier, QWidget* parent) {
    auto* text = new KitText(QString(), Font::varnelCaption(), Palette::inkMuted, 1, Qt::AlignLeft, parent);
    text->setObjectName(identifier);
    return text;
}

}  // namespace varnel::find_pane
