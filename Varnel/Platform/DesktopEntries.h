#pragma once
// The desktop's applications, as "Open With" offers them: the desktop
// entries (freedesktop.org Desktop Entry format 1.5) that list a
// MIME type, the user's and the system's default for it first (MIME
// applications associations, `mimeapps.list`), and the command line an
// entry runs for some files, expanded from its `Exec` key into an argument
// list. Nothing here goes through a shell: the program is started with the
// list as it stands, and file names are absolute paths or file URLs, so no
// name can become an option or a second command.
//
// Reads small text files only when they are regular files (a FIFO or a
// device in their place is skipped). Any thread; no state.

#include <optional>
#include <string>
#include <vector>

#include <QString>
#include <QStringList>

namespace varnel::DesktopEntries {

struct Entry {
    QString id;        // the desktop file ID ("org.gnome.eog.desktop")
    QString path;      // where its file lies
    QString name;      // Name in the user's language where there is one
    QString icon;      // Icon: a theme name or an absolute path; may be empty
    QString exec;      // Exec, its string escapes resolved
    QStringList mimeTypes;
};

// The folders searched, most important first: $XDG_DATA_HOME (default
// ~/.local/share) then $XDG_DATA_DIRS (default /usr/local/share:/usr/share),
// each with "/applications" appended.
QStringList applicationFolders();
// The mimeapps.list files, most important first: in $XDG_CONFIG_HOME
// (default ~/.config), in $XDG_CONFIG_DIRS (default /etc/xdg), then in each
// applications folder.
QStringList associationFiles();

// Reads one desktop entry; none when it is no application, is hidden, has
// no Exec, or its TryExec names no program that can be run.
std::optional<Entry> read(const QString& path, const QString& id);

// The applications that open `mimeType` (or one of the types it inherits
// from, listed in `alsoTypes`): the defaults of the association files first,
// then added associations, then every other entry listing the type, without
// removed associations and without repeats; at most `limit`.
std::vector<Entry> forType(const QString& mimeType, const QStringList& alsoTypes = {}, size_t limit = 20,
                           const QStringList& folders = applicationFolders(),
                           const QStringList& associations = associationFiles());

// The program and arguments that `entry` runs for `files` (absolute paths):
// one command line, or several when its Exec takes one file at a time (%f,
// %u) and there are several files. The field codes desktop entries use:
// %f %F file paths, %u %U file URLs, %i "--icon" and the icon, %c the name,
// %k the entry's file, %% a percent sign; the deprecated ones are dropped.
// Empty when Exec cannot be parsed (an unclosed quote, a field code inside
// quotes).
std::vector<QStringList> commandLines(const Entry& entry, const std::vector<std::string>& files);

// The words of an Exec value: split at unquoted spaces; double quotes group,
// and inside them a backslash escapes '"', '`', '$' and '\'. None when a
// quote is left open.
std::optional<QStringList> splitExec(const QString& exec);

}  // namespace varnel::DesktopEntries
