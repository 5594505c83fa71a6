#include "Varnel/Windows/FolderDialog.h"

#include <dirent.h>

#include <optional>
#include <vector>

#include <QAction>
#include <QDir>
#include <QFileDialog>
#include <QKeySequence>
#include <QMessageBox>

#include "Varnel/Model/AppModel.h"

namespace varnel::FolderDialog {
namespace {

// U+FFFD as UTF-8: what Qt made of bytes that were no text.
constexpr std::string_view replaced = "\xEF\xBF\xBD";

QString text(const std::string& bytes) { return QString::fromUtf8(bytes.data(), qsizetype(bytes.size())); }

// The entries of `folder` whose names read as `name` does.
std::vector<std::string> readingAs(const std::string& folder, const std::string& name) {
    std::vector<std::string> found;
    DIR* dir = ::opendir(folder.c_str());
    if (!dir) return found;
    const QString wanted = text(name);
    while (const dirent* entry = ::readdir(dir)) {
        const std::string candidate(entry->d_name);
        if (candidate == "." || candidate == "..") continue;
        if (text(candidate) == wanted) found.push_back(candidate);
    }
    ::closedir(dir);
    return found;
}

// The dialog, taking its choice as it is accepted: Qt's own check of a
// folder chosen as text would find no folder of a repaired name.
class Panel : public QFileDialog {
public:
    using QFileDialog::QFileDialog;
    std::optional<Choice> choice;

    void accept() override {
        const QList<QUrl> urls = selectedUrls();
        if (urls.isEmpty()) return;
        choice = chosen(urls.first());
        QDialog::accept();
    }
};

}  // namespace

Choice chosen(const QUrl& url) {
    if (!url.isLocalFile()) return {{}, QStringLiteral("Only folders on this computer can be scanned.")};
    // Percent escapes keep every byte, also those that are no UTF-8.
    const QByteArray given = QByteArray::fromPercentEncoding(url.path(QUrl::FullyEncoded).toLatin1());
    std::string path;
    for (const QByteArray& part : given.split('/')) {
        if (part.isEmpty()) continue;
        std::string name = part.toStdString();
        if (name.find(replaced) != std::string::npos) {
            // Maybe a repaired name: the one entry that reads so, if one.
            const std::vector<std::string> found = readingAs(path.empty() ? "/" : path, name);
            if (found.size() > 1) {
                return {{},
                        QStringLiteral("Its name is not valid text, and another item beside it reads the same, so "
                                       "Varnel cannot tell which one you chose. Drop the folder on the start window, "
                                       "or name it on the command line, to scan it.")};
            }
            if (found.empty()) {
                return {{}, QStringLiteral("Its name is not valid text, and Varnel could not find it again.")};
            }
            name = found.front();
        }
        path += '/';
        path += name;
    }
    if (path.empty()) path.push_back('/');
    return {path, {}};
}

bool choose(AppModel& app, QWidget* parent) {
    // At the user's home, not at whatever folder the program was started in.
    Panel panel(parent, QStringLiteral("Choose a folder or volume to scan."), QDir::homePath());
    panel.setFileMode(QFileDialog::Directory);
    panel.setOption(QFileDialog::ShowDirsOnly);
    panel.setLabelText(QFileDialog::Accept, QStringLiteral("Scan"));
    // Ctrl+H shows and hides the hidden folders, as file managers do, so
    // that ~/.cache can be chosen without typing its name.
    auto* hidden = new QAction(QStringLiteral("Show Hidden Folders"), &panel);
    hidden->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_H));
    hidden->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    QObject::connect(hidden, &QAction::triggered, &panel, [&panel] { panel.setFilter(panel.filter() ^ QDir::Hidden); });
    panel.addAction(hidden);
    if (panel.exec() != QDialog::Accepted || !panel.choice) return false;
    Choice choice = *panel.choice;
    if (choice.problem.isEmpty() && !app.scanFolder(choice.path)) {
        choice.problem = QStringLiteral("It is no longer there, or it is no folder.");
    }
    if (choice.problem.isEmpty()) return true;
    auto* message = new QMessageBox(parent);
    message->setAttribute(Qt::WA_DeleteOnClose);
    message->setObjectName(QStringLiteral("folder not scanned"));
    message->setIcon(QMessageBox::Warning);
    message->setWindowTitle(QStringLiteral("Varnel"));
    message->setText(QStringLiteral("The folder you chose cannot be scanned."));
    message->setInformativeText(choice.problem);
    message->open();
    return false;
}

}  // namespace varnel::FolderDialog
