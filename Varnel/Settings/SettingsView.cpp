/*
 * Builds the settings form as a fixed-width column of sections and keeps its height fitted to
 * their content. The toggles are bound both ways to keys in AppStorage: a click writes the key,
 * and a change of the key sets the toggle. The cards get their part of the model, and the low-disk
 * line is made again from the model's history when that changes. Each time the window is shown,
 * the helper is asked for its state again. The view keeps a reference to the model, which must
 * outlive it.
 */
#include "Varnel/Settings/SettingsView.h"

#include <QEvent>
#include <QPainter>
#include <QVBoxLayout>

#include "Varnel/Design/FontRoles.h"
#include "Varnel/Design/GroupedSection.h"
#include "Varnel/Design/KitText.h"
#include "Varnel/Design/Palette.h"
#include "Varnel/Model/AppModel.h"
#include "Varnel/Platform/AppStorage.h"
#include "Varnel/Settings/HelperCard.h"
#include "Varnel/Settings/SettingsToggle.h"
#include "Varnel/Settings/UpdatesCard.h"

namespace varnel {
namespace {

// A row of the form: a toggle bound to a Boolean key of app storage, and a
// caption under it when one is given.
QWidget* toggleRow(AppStorage& storage, const QString& key, const QString& title, const QString& id,
                   const QString& caption, QWidget* parent) {
    auto* row = new QWidget(parent);
    auto* column = new QVBoxLayout(row);
    column->setContentsMargins(10, 8, 10, 10);
    column->setSpacing(4);
    auto* toggle = new SettingsToggle(title, row);
    toggle->setObjectName(id);
    // Set before the connection below is made, so that loading the stored value does not write it
    // back.
    toggle->setChecked(storage.boolean(key));
    // The key is captured by value because the lambda outlives this call and the caller's string
    // may not.
    QObject::connect(toggle, &QAbstractButton::toggled, &storage, [&storage, key](bool on) {
        storage.setBoolean(key, on);
    });
    QObject::connect(&storage, &AppStorage::changed, toggle, [&storage, key, toggle](const QString& changed) {
        // The signal is sent for other keys too; each row picks out its own.
        if (changed != key) return;
        // Keeps setChecked() from emitting toggled, which would write the value just read back to
        // storage. The block ends with the lambda.
        const QSignalBlocker blocker(toggle);
        toggle->setChecked(storage.boolean(key));
        toggle->update();
    });
    column->addWidget(toggle);
    if (!caption.isEmpty()) column->addWidget(new KitText(caption, Font::varnelCaption(), Palette::inkMuted, 0, Qt::AlignLeft, row));
    return row;
}

}  // namespace

// Joins the entries in the order given: "A" and "B" become "Alerted: A, B". The strings are read
// as UTF-8.
QString SettingsView::historyLine(const std::vector<std::string>& history) {
    if (history.empty()) return QStringLiteral("No alerts since Varnel started.");
    QStringList lines;
    for (const std::string& line : history) lines.push_back(QString::fromStdString(line));
    return QStringLiteral("Alerted: ") + lines.join(QStringLiteral(", "));
}

SettingsView::SettingsView(AppModel& model, AppStorage& storage, QWidget* parent) : QWidget(parent), model_(model) {
    setWindowTitle(QStringLiteral("Settings"));
    setAccessibleName(QStringLiteral("Varnel settings"));
    setFixedWidth(formWidth);
    auto* form = new QVBoxLayout(this);
    form->setContentsMargins(20, 20, 20, 20);
    form->setSpacing(20);

    // Decided once, while the form is built: without an update controller at that moment the form
    // has no Updates section.
    if (model.updates().controller()) {
        auto* updates = new GroupedSection(QStringLiteral("Updates"), this);
        updates->setObjectName(QStringLiteral("section updates"));
        updates->addRow(new UpdatesCard(model.updates()));
        form->addWidget(updates);
    }

    auto* panel = new GroupedSection(QStringLiteral("Panel"), this);
    panel->setObjectName(QStringLiteral("section panel"));
    panel->addRow(toggleRow(storage, StorageKeys::showMenuBarExtra, QStringLiteral("Show free space in the panel"),
                            QStringLiteral("show menu bar extra"),
                            QStringLiteral("Varnel keeps running there after its last window closes. Quit ends it."),
                            this));
    form->addWidget(panel);

    auto* lowDisk = new GroupedSection(QStringLiteral("Low-disk alert"), this);
    lowDisk->setObjectName(QStringLiteral("section low disk"));
    QWidget* alerts = toggleRow(storage, StorageKeys::lowDiskAlerts,
                                QStringLiteral("Notify when a volume falls below 10 % free"),
                                QStringLiteral("low disk alerts"), {}, this);
    // The history line is made again whenever the history changes.
    auto* history = new QWidget(alerts);
    auto* historyStack = new QVBoxLayout(history);
    historyStack->setContentsMargins(0, 0, 0, 0);
    alerts->layout()->addWidget(history);
    const auto showHistory = [this, history, historyStack] {
        // takeAt() only takes the item out of the layout, and deleting an item does not delete its
        // widget, so both are deleted here, the widget first while the item can still name it.
        while (QLayoutItem* item = historyStack->takeAt(0)) {
            delete item->widget();
            delete item;
        }
        auto* line = new KitText(historyLine(model_.lowDiskHistory()), Font::varnelCaption(), Palette::inkMuted, 0,
                                 Qt::AlignLeft, history);
        line->setObjectName(QStringLiteral("low disk history"));
        historyStack->addWidget(line);
    };
    showHistory();
    // history is also the context object, so the connection ends when it is destroyed and the
    // lambda does not run with dangling pointers.
    connect(&model, &AppModel::lowDiskHistoryChanged, history, showHistory);
    lowDisk->addRow(alerts);
    form->addWidget(lowDisk);

    auto* helper = new GroupedSection(QStringLiteral("Privileged helper"), this);
    helper->setObjectName(QStringLiteral("section helper"));
    helper->addRow(new HelperCard(model.helper()));
    form->addWidget(helper);

    auto* measurements = new GroupedSection(QStringLiteral("Measurements"), this);
    measurements->setObjectName(QStringLiteral("section measurements"));
    measurements->addRow(toggleRow(
        storage, StorageKeys::showMeasurements, QStringLiteral("Show measurements in scan windows"),
        QStringLiteral("show measurements"),
        QStringLiteral("Scan timings, memory, map frames and search times, for checking Varnel's speed."), this));
    form->addWidget(measurements);
    form->addStretch(0);
    fitHeight();
}

// A layout request arrives when something inside changes its size or visibility, such as a new
// history line, and the window's height is then fitted again.
bool SettingsView::event(QEvent* event) {
    const bool handled = QWidget::event(event);
    if (event->type() == QEvent::LayoutRequest) fitHeight();
    return handled;
}

void SettingsView::fitHeight() {
    QLayout* form = layout();
    // Wrapped text makes the height depend on the width, so the layout is asked for its height at
    // the form's fixed width; the plain size hint serves only when no part of the form wraps.
    const int height = form->hasHeightForWidth() ? form->totalHeightForWidth(formWidth) : form->totalSizeHint().height();
    // Comparing with the present height keeps a layout request that changes nothing from setting
    // the height again.
    if (height > 0 && height != this->height()) setFixedHeight(height);
}

void SettingsView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // The state is read again from systemd, then a start check follows
    // when the helper is ready.
    PrivilegedHelper& helper = model_.helper();
    // The callback captures the helper and nothing of the view, so it does not depend on the
    // window still being there when the refresh ends.
    helper.refresh([&helper] { helper.check(); });
}

void SettingsView::paintEvent(QPaintEvent*) { QPainter(this).fillRect(rect(), Palette::surfaceWindow()); }

}  // namespace varnel
