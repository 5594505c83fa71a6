/*
 * Makes the centred, word-wrapped label that stands in for the map; without a parent, the caller
 * owns it.
 */
#include "Varnel/Map/MapFallback.h"

#include <QLabel>

namespace varnel {

QLabel* makeMapFallback(QWidget* parent) {
    auto* label = new QLabel(QString::fromUtf8(mapFallbackText), parent);
    label->setAlignment(Qt::AlignCenter);
    label->setWordWrap(true);
    return label;
}

}  // namespace varnel
