#pragma once
// A list of widgets kept in step with a list of items, each widget made for
// one item and matched to it again by key when the items change. GUI thread.

#include <algorithm>
#include <type_traits>
#include <utility>
#include <vector>

#include <QWidget>

namespace varnel {

// The widget an entry of a shown list holds: the entry itself when it is a
// pointer, else its `widget`. An entry already taken holds none.
template <typename Entry>
QWidget* widgetOf(const Entry& entry) {
    if constexpr (std::is_pointer_v<Entry>) return entry;
    else return entry.widget;
}

// Shows `items` in `shown`, in their order. The entry of an item shown
// before (`same(entry, item)`) is kept and filled in place
// (`fill(entry, item)`), so its widget keeps the keyboard focus, the hover
// and its accessible object; the others are made (`make(item)`, filled).
// The widgets of items that went are hidden, so that a keyboard focus in
// one moves on to the next control, and deleted later: one may be the
// sender of the click that led here.
template <typename Entry, typename Item, typename Same, typename Make, typename Fill>
void fillKeyed(std::vector<Entry>& shown, const std::vector<Item>& items, Same same, Make make, Fill fill) {
    std::vector<Entry> kept;
    kept.reserve(items.size());
    std::vector<Entry> old = std::move(shown);
    for (const Item& item : items) {
        const auto at = std::find_if(old.begin(), old.end(),
                                     [&](const Entry& entry) { return widgetOf(entry) && same(entry, item); });
        if (at != old.end()) {
            kept.push_back(std::exchange(*at, Entry{}));
            fill(kept.back(), item);
        } else {
            kept.push_back(make(item));
        }
    }
    for (const Entry& gone : old) {
        if (QWidget* widget = widgetOf(gone)) {
            widget->hide();
            widget->deleteLater();
        }
    }
    shown = std::move(kept);
}

}  // namespace varnel
