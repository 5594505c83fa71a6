#include "Varnel/Design/KitLayout.h"

#include <QBoxLayout>
#include <QWidget>

namespace varnel {

void addLeading(QBoxLayout& stack, QWidget* child) {
    const bool grows = child->sizePolicy().horizontalPolicy() & QSizePolicy::GrowFlag;
    stack.addWidget(child, 0, grows ? Qt::Alignment() : Qt::AlignLeft);
}

}  // namespace varnel
