#pragma once
// "Choose Folder…": the dialog that picks a folder or volume to scan, and
// the scan of what was picked. Main thread; modal.
//
// Qt hands a chosen folder over as text, and a name that is no UTF-8 loses
// its bytes on the way (each bad byte reads as U+FFFD), so the path the
// dialog gives cannot be trusted to name the folder chosen. Its bytes are
// taken where Qt keeps them (a URL's percent escapes, as the desktop's
// portal gives it); where it does not, each name that holds U+FFFD is found
// again among its folder's entries, and taken only when exactly one entry
// reads as that text. A choice that cannot be told apart is said, never
// guessed.

#include <string>

#include <QString>
#include <QUrl>

class QWidget;

namespace varnel {

class AppModel;

namespace FolderDialog {

// The folder a dialog's URL names, as the disk has its bytes; `path` is
// empty when it cannot be told, and `problem` then says why in a sentence.
struct Choice {
    std::string path;
    QString problem;
};
Choice chosen(const QUrl& url);

// Runs the dialog; on "Scan" with a folder, the app model scans it, and the
// result is true. False when nothing was asked: cancelled, or a choice that
// could not be scanned, which a message on `parent` explains.
bool choose(AppModel& app, QWidget* parent = nullptr);

}  // namespace FolderDialog

}  // namespace varnel
