#pragma once
// The model of one scan window. This is the least it must be for windows to
// be routed: it knows its key, takes the intents it is asked to perform, and
// ignores them while its scan runs. Scanning, opening and showing scans
// come with the scan model proper. Main thread.

#include <string>
#include <vector>

#include <QObject>

#include "Varnel/Shell/ScanIntent.h"
#include "Varnel/Shell/ScanWindowKey.h"

namespace varnel {

class AppModel;

class ScanModel : public QObject {
    Q_OBJECT
public:
    ScanModel(AppModel& app, ScanWindowKey key, QObject* parent = nullptr)
        : QObject(parent), app_(app), key_(std::move(key)) {}

    const ScanWindowKey& key() const { return key_; }
    AppModel& app() const { return app_; }

    // Nothing while a scan runs.
    void perform(const ScanIntent& intent) {
        if (isScanning) return;
        performed.push_back(intent);
        Q_EMIT performedChanged();
    }
    void reopen(const std::vector<std::string>& folders) { reopened = folders; }
    void applyExternal(const std::vector<PathChange>& changes) {
        external.insert(external.end(), changes.begin(), changes.end());
    }
    void close() { closed = true; }

    bool isScanning = false;
    std::vector<ScanIntent> performed;
    std::vector<std::string> reopened;
    std::vector<PathChange> external;
    bool closed = false;

Q_SIGNALS:
    void performedChanged();

private:
    AppModel& app_;
    ScanWindowKey key_;
};

}  // namespace varnel
