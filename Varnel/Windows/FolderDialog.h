#pragma once
// "Choose Folder…": the dialog that picks a folder or volume to scan, and
// the scan of what was picked. Main thread; modal.

class QWidget;

namespace varnel {

class AppModel;

namespace FolderDialog {

// Runs the dialog; on "Scan" with a folder, the app model scans it.
void choose(AppModel& app, QWidget* parent = nullptr);

}  // namespace FolderDialog

}  // namespace varnel
