#pragma once
// Names in menus and on buttons: Qt reads a single "&" as the mark of the
// letter after it (and takes Alt with that letter as a key), so a name's own
// "&" is doubled ("R&D" stays "R&D" on screen and takes no key).

#include <QString>

namespace varnel {

inline QString menuText(const QString& text) {
    QString escaped = text;
    return escaped.replace(QLatin1Char('&'), QStringLiteral("&&"));
}

}  // namespace varnel
