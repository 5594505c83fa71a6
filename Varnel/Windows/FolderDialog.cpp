#include "Varnel/Windows/FolderDialog.h"

#include <QFile>
#include <QFileDialog>

#include "Varnel/Model/AppModel.h"

namespace varnel::FolderDialog {

void choose(AppModel& app, QWidget* parent) {
    QFileDialog panel(parent, QStringLiteral("Choose a folder or volume to scan."));
    panel.setFileMode(QFileDialog::Directory);
    panel.setOption(QFileDialog::ShowDirsOnly);
    panel.setLabelText(QFileDialog::Accept, QStringLiteral("Scan"));
    if (panel.exec() != QDialog::Accepted || panel.selectedFiles().isEmpty()) return;
    app.scanFolder(QFile::encodeName(panel.selectedFiles().first()).toStdString());
}

}  // namespace varnel::FolderDialog
