#include "Varnel/Windows/MenuBarExtra.h"

#include <algorithm>

#include <QApplication>
#include <QCursor>
#include <QGuiApplication>
#include <QIcon>
#include <QMenu>
#include <QPainter>
#include <QPixmap>
#include <QScreen>
#include <QSystemTrayIcon>

#include "Varnel/Design/Appearance.h"
#include "Varnel/Design/MenuText.h"
#include "Varnel/Design/Palette.h"
#include "Varnel/Design/SymbolView.h"
#include "Varnel/Model/AppModel.h"

namespace varnel {
namespace {

QPixmap symbol(const QString& shape, int size, const QColor& color) {
    QPixmap pixmap(size, size);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    Symbols::draw(painter, shape, QPointF(size / 2.0, size / 2.0), size * 0.9, color);
    return pixmap;
}

MenuBarUpdates updatesOf(Updates& updates) {
    return {updates.waiting(), updates.controller() != nullptr, updates.canCheck()};
}

}  // namespace

MenuBarExtra::MenuBarExtra(AppModel& model, QSystemTrayIcon* tray)
    : QObject(tray), model_(model), tray_(tray), menu_(std::make_unique<QMenu>()) {
    menu_->setObjectName(QStringLiteral("menu bar menu"));
    // The menu is about to be shown (a click, or a host asking): its
    // volumes are read afresh, as the window's are.
    connect(menu_.get(), &QMenu::aboutToShow, this, [this] { model_.refreshVolumes(); });
    tray_->setContextMenu(menu_.get());
    connect(tray_, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        if (reason != QSystemTrayIcon::Trigger) return;
        if (window_ && window_->isVisible()) {
            window_->hide();
        } else {
            showWindow(QCursor::pos());
        }
    });
    connect(&model_, &AppModel::volumesChanged, this, &MenuBarExtra::follow);
    connect(&model_.updates(), &Updates::waitingChanged, this, &MenuBarExtra::follow);
    connect(&model_.updates(), &Updates::canCheckChanged, this, &MenuBarExtra::follow);
    // The menu's warning follows the appearance; the icon sits on the
    // panel, whose colours are the desktop's, and keeps its own.
    if (AppearanceWatcher* appearance = AppearanceWatcher::instance()) {
        connect(appearance, &AppearanceWatcher::changed, this, &MenuBarExtra::rebuildMenu);
    }
    follow();
}

MenuBarExtra::~MenuBarExtra() = default;

QColor MenuBarExtra::plate(bool low) {
    // The application icon's navy, and the light danger red: both hold
    // white well and stand out on dark and light panels alike.
    return low ? Palette::danger.in(Appearance{}) : QColor(0x1F, 0x2A, 0x44);
}

QIcon MenuBarExtra::icon(bool low) {
    QIcon icon;
    for (int size : {16, 22, 24, 32, 44, 48, 64}) {
        QPixmap pixmap(size, size);
        pixmap.fill(Qt::transparent);
        QPainter painter(&pixmap);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(plate(low));
        painter.drawRoundedRect(QRectF(0, 0, size, size), size * 0.22, size * 0.22);
        Symbols::draw(painter, QStringLiteral("internaldrive"), QPointF(size / 2.0, size / 2.0), size * 0.72,
                           Qt::white);
        painter.end();
        icon.addPixmap(pixmap);
    }
    return icon;
}

void MenuBarExtra::follow() {
    const MenuBarLabel label = menuBarLabel(model_.startupVolume());
    if (!followed_ || label != label_) {
        if (!followed_ || label.low != label_.low) tray_->setIcon(icon(label.low));
        // The figure with what it is ("68.3 GB free"); without a startup
        // volume, the program's name.
        tray_->setToolTip(model_.startupVolume() ? QStringLiteral("%1 free").arg(label.text) : label.text);
        label_ = label;
    }
    std::vector<MenuBarItem> items = MenuBarItems::make(model_.volumes(), updatesOf(model_.updates()));
    if (!followed_ || items != items_) {
        items_ = std::move(items);
        rebuildMenu();
        if (window_ && window_->isVisible()) {
            window_->setItems(items_);
            window_->adjustSize();
        }
    }
    followed_ = true;
}

void MenuBarExtra::rebuildMenu() {
    menu_->clear();
    for (const MenuBarItem& item : items_) {
        switch (item.kind) {
        case MenuBarItem::Kind::divider: menu_->addSeparator(); break;
        case MenuBarItem::Kind::volume: {
            const QString text = (item.low ? QStringLiteral("%1: %2, below 10 % free") : QStringLiteral("%1: %2"))
                                     .arg(item.title, item.free);
            QAction* row = menu_->addAction(menuText(text));
            row->setObjectName(item.identifier);
            row->setEnabled(false);  // a line to read; the Scan and Open items act
            if (item.low) row->setIcon(QIcon(symbol(QStringLiteral("exclamationmark.triangle"), 32, Palette::danger())));
            break;
        }
        case MenuBarItem::Kind::action: {
            QAction* row = menu_->addAction(menuText(item.title));
            row->setObjectName(item.identifier);
            row->setEnabled(item.enabled);
            const MenuBarItem::Action action = item.action;
            const int card = item.card;
            connect(row, &QAction::triggered, this, [this, action, card] { perform(action, card); });
            break;
        }
        }
    }
}

void MenuBarExtra::showWindow(const QPoint& point) {
    model_.refreshVolumes();  // and with it the low-disk check; `follow` has the new items
    if (!window_) {
        window_ = std::make_unique<MenuBarView>([this](MenuBarItem::Action action, int card) { perform(action, card); });
        // X11 gives a popup its own place and closes it on a click
        // elsewhere; elsewhere a tool window that goes when left.
        const QString platform = QGuiApplication::platformName();
        if (platform == QLatin1String("xcb") || platform == QLatin1String("offscreen")) {
            window_->setWindowFlags(Qt::Popup);
        } else {
            window_->setWindowFlags(Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
        }
        connect(window_.get(), &MenuBarView::finished, window_.get(), &QWidget::hide);
    }
    window_->setItems(items_);
    window_->adjustSize();
    // Below the point when it fits, else above; inside the screen's free area.
    const QScreen* screen = QGuiApplication::screenAt(point);
    if (!screen) screen = QGuiApplication::primaryScreen();
    QPoint place(point.x() - window_->width() / 2, point.y() + 4);
    if (screen) {
        const QRect area = screen->availableGeometry();
        if (place.y() + window_->height() > area.bottom()) place.setY(point.y() - 4 - window_->height());
        place.setX(std::clamp(place.x(), area.left(), std::max(area.left(), area.right() - window_->width())));
        place.setY(std::clamp(place.y(), area.top(), std::max(area.top(), area.bottom() - window_->height())));
    }
    window_->move(place);
    window_->show();
    window_->raise();
    window_->activateWindow();
}

void MenuBarExtra::perform(MenuBarItem::Action action, int card) {
    using Action = MenuBarItem::Action;
    switch (action) {
    case Action::none: break;
    case Action::openVarnel: model_.openWindow(QStringLiteral("start")); break;
    case Action::update:
    case Action::checkForUpdates: model_.updates().check(); break;
    case Action::show: {
        const std::vector<VolumeCard>& cards = model_.volumes();
        if (card < 0 || size_t(card) >= cards.size()) break;
        const VolumeCard chosen = cards[size_t(card)];
        model_.show(model_.key(chosen.scanRoot),
                    chosen.saved ? ScanIntent::open() : ScanIntent::scan(chosen.name, chosen.used));
        break;
    }
    case Action::settings: model_.openWindow(QStringLiteral("settings")); break;
    // As File › Quit: the windows open now come back at the next start.
    case Action::quit: QMetaObject::invokeMethod(qApp, &QCoreApplication::quit, Qt::QueuedConnection); break;
    }
}

QSystemTrayIcon* makeMenuBarExtra(AppModel& model) {
    auto* tray = new QSystemTrayIcon;
    new MenuBarExtra(model, tray);
    return tray;
}

}  // namespace varnel
