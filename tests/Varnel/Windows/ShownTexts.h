#pragma once
// The kit texts a widget shows inside it, sorted: what a person reads there,
// whatever order its parts were made in.

#include <QStringList>
#include <QWidget>

#include "Varnel/Design/KitText.h"

namespace varnel::test {

inline QStringList shownTexts(const QWidget& widget) {
    QStringList texts;
    for (const KitText* text : widget.findChildren<KitText*>())
        if (text->isVisibleTo(&widget)) texts << text->text();
    texts.sort();
    return texts;
}

}  // namespace varnel::test
