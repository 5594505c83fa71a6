/*
 * Builds one checkbox per switch from a small table and ties each both ways to its storage key. A
 * click writes the storage, and a change of the storage sets the box, so the storage holds the
 * value and the box only shows it.
 */
#include "Varnel/Windows/SettingsView.h"

#include <QCheckBox>
#include <QVBoxLayout>

#include "Varnel/Platform/AppStorage.h"

namespace varnel {

SettingsView::SettingsView(AppModel& model, AppStorage& storage, QWidget* parent) : QWidget(parent) {
    (void)model;
    setWindowTitle(QStringLiteral("Settings"));
    auto* layout = new QVBoxLayout(this);
    const struct {
        QString key;
        bool defaultValue;
        const char* title;
    } switches[] = {
        {StorageKeys::showMeasurements, false, "Show measurements"},
        {StorageKeys::showMenuBarExtra, true, "Show in the panel"},
        {StorageKeys::lowDiskAlerts, true, "Alert when a disk is almost full"},
    };
    for (const auto& entry : switches) {
        auto* box = new QCheckBox(QString::fromUtf8(entry.title), this);
        box->setObjectName(entry.key);
        // Set before toggled is connected, so showing the stored value does not write it back.
        box->setChecked(storage.boolean(entry.key, entry.defaultValue));
        const QString key = entry.key;
        const bool defaultValue = entry.defaultValue;
        connect(box, &QCheckBox::toggled, &storage, [&storage, key](bool on) { storage.setBoolean(key, on); });
        connect(&storage, &AppStorage::changed, box, [&storage, box, key, defaultValue](const QString& changed) {
            // This also runs after the box's own write, but ends there: setChecked emits toggled
            // only when the state really changes.
            if (changed == key) box->setChecked(storage.boolean(key, defaultValue));
        });
        layout->addWidget(box);
    }
    // Takes up the spare height, so the boxes stay together at the top.
    layout->addStretch();
}

}  // namespace varnel
