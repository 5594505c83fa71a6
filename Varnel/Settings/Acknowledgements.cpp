/*
 * Gathers the licence texts of the bundled libraries into styled runs and shows them in one About
 * dialog. credits() walks libraries(), reads each file with readText(), passes it through
 * reflowed() and returns the runs; AboutDialog::fill() turns each run into one paragraph of its
 * text browser. fill() runs when the dialog is made and again on each appearance change, so the
 * files are read again each time. showAboutPanel() keeps the open dialog in the pointer behind
 * panel(), which becomes null when the dialog deletes itself on closing.
 */
#include "Varnel/Settings/Acknowledgements.h"

#include <QApplication>
#include <QDialog>
#include <QFile>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QStringDecoder>
#include <QTextBlockFormat>
#include <QTextBrowser>
#include <QTextCursor>
#include <QVBoxLayout>

#include "Varnel/Design/Appearance.h"
#include "Varnel/Design/FontRoles.h"
#include "Varnel/Design/KitAccessibility.h"
#include "Varnel/Design/KitText.h"
#include "Varnel/Design/Palette.h"
#include "Varnel/Design/ScrollBars.h"
#include "Varnel/Design/WindowKeys.h"

// The static library's resources are registered by hand.
static void registerLicences() { Q_INIT_RESOURCE(Varnel); }

namespace varnel::Acknowledgements {
namespace {

bool isBlank(QChar c) { return c == QLatin1Char(' ') || c == QLatin1Char('\t'); }

// Narrows the half-open range from start to end until both ends are on text. A line of nothing but
// spaces and tabs ends with start equal to end and gives an empty string, which reflowed() then
// treats as a blank line.
QString trimmed(const QString& line) {
    qsizetype start = 0, end = line.size();
    while (start < end && isBlank(line[start])) ++start;
    while (end > start && isBlank(line[end - 1])) --end;
    return line.mid(start, end - start);
}

// A line of only "=" and "-" under or over a heading (an empty line is not one).
bool isRule(const QString& line) {
    // Without this test the loop would find no wrong character in an empty line and call it a
    // rule.
    if (line.isEmpty()) return false;
    for (const QChar c : line) {
        if (c != QLatin1Char('=') && c != QLatin1Char('-')) return false;
    }
    return true;
}

// The text of a licence file; none when it is missing or not UTF-8.
std::optional<QString> readText(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
    const QByteArray bytes = file.readAll();
    QStringDecoder decoder(QStringDecoder::Utf8);
    // decode() returns a proxy, and its conversion to QString is what runs the decoder. With auto
    // here, hasError() would be asked before a single byte had been decoded.
    QString text = decoder.decode(bytes);
    if (decoder.hasError()) return std::nullopt;
    return text;
}

// The panel: icon, name and version over the credits.
class AboutDialog : public QDialog {
public:
    AboutDialog() {
        setObjectName(QStringLiteral("about"));
        // The dialog deletes itself on closing, by Escape too; panel()'s QPointer then reads null
        // and the next showAboutPanel() makes a new one.
        setAttribute(Qt::WA_DeleteOnClose);
        setWindowTitle(QStringLiteral("About Varnel"));
        WindowKeys::closeWith(this, false);  // Escape rejects, as a dialog does
        auto* column = new QVBoxLayout(this);
        column->setContentsMargins(24, 24, 24, 20);
        column->setSpacing(6);
        auto* icon = new QLabel(this);
        icon->setObjectName(QStringLiteral("about icon"));
        // Asked for with the screen's pixel ratio so that the icon stays sharp: at ratio 2 up to
        // 192 by 192 pixels are fetched and shown as 96 by 96.
        icon->setPixmap(QApplication::windowIcon().pixmap(QSize(96, 96), devicePixelRatio()));
        icon->setAlignment(Qt::AlignCenter);
        icon->setAccessibleName(QStringLiteral("Varnel"));
        column->addWidget(icon);
        auto* name = new KitText(QStringLiteral("Varnel"), Font::varnelTitle(), Palette::ink, 1, Qt::AlignHCenter, this);
        name->setObjectName(QStringLiteral("about name"));
        column->addWidget(name);
        const QString version = QApplication::applicationVersion();
        // With no application version set, the line is left out instead of reading "Version" with
        // nothing after it.
        if (!version.isEmpty()) {
            auto* line = new KitText(QStringLiteral("Version %1").arg(version), Font::varnelCallout(), Palette::inkMuted,
                                     1, Qt::AlignHCenter, this);
            line->setObjectName(QStringLiteral("about version"));
            column->addWidget(line);
        }
        column->addSpacing(12);
        credits_ = new QTextBrowser(this);
        credits_->setObjectName(QStringLiteral("about credits"));
        nameScrollArea(*credits_, QStringLiteral("Acknowledgements"));
        credits_->setFrameShape(QFrame::NoFrame);
        // A followed link would make the browser load it as its source, in place of the credits.
        credits_->setOpenLinks(false);
        ScrollBars::thin(*credits_);
        column->addWidget(credits_, 1);
        // Needs credits_ to exist already, so it comes after the browser is made.
        fill();
        // The credits' colours are set in the text: drawn again when the
        // desktop switches between light and dark.
        if (AppearanceWatcher* watcher = AppearanceWatcher::instance())
            connect(watcher, &AppearanceWatcher::changed, this, [this] { fill(); });
        resize(460, 560);
    }

protected:
    // The colour is asked for at each paint, not stored, so the background follows the appearance
    // without any work in fill().
    void paintEvent(QPaintEvent*) override { QPainter(this).fillRect(rect(), Palette::surfaceWindow()); }

private:
    // Builds the whole document anew, since the colours are stored in the text's formats and a new
    // palette alone would not change them. The view goes back to the top each time.
    void fill() {
        QPalette palette = credits_->palette();
        palette.setColor(QPalette::Base, Palette::surfaceWindow());
        credits_->setPalette(palette);
        credits_->viewport()->setAutoFillBackground(true);
        credits_->clear();
        QTextCursor cursor(credits_->document());
        constexpr int small = 11;  // the small system size
        QTextBlockFormat centred;
        centred.setAlignment(Qt::AlignHCenter);
        QTextBlockFormat natural;
        natural.setAlignment(Qt::AlignLeft);
        // A cleared document still holds one empty block. The first run takes that block over by
        // setting its format, and the later ones insert their own; inserting for the first as well
        // would leave an empty line above the title.
        bool first = true;
        // The vector credits() returns lives until the loop ends, so the references into it stay
        // valid.
        for (const Run& run : credits()) {
            QTextCharFormat format;
            QTextBlockFormat block = natural;
            switch (run.style) {
            case Run::Style::title:
                format.setFont(Font::system(small, QFont::Bold));
                format.setForeground(Palette::ink());
                block = centred;
                break;
            case Run::Style::introduction:
                format.setFont(Font::system(small));
                format.setForeground(Palette::ink());
                block = centred;
                block.setBottomMargin(8);
                break;
            case Run::Style::heading:
                format.setFont(Font::system(small, QFont::DemiBold));
                format.setForeground(Palette::ink());
                block.setTopMargin(12);
                break;
            case Run::Style::licence:
                format.setFont(Font::system(small - 1));
                format.setForeground(Palette::inkMuted());
                break;
            }
            // Each run is a paragraph of its own; the line breaks within a
            // reflowed licence stay breaks inside its block.
            if (first)
                cursor.setBlockFormat(block);
            else
                cursor.insertBlock(block);
            first = false;
            QString text = run.text;
            // insertText() starts a new block at each '\n'; a line separator breaks the line
            // without ending the paragraph.
            text.replace(QLatin1Char('\n'), QChar::LineSeparator);
            cursor.insertText(text, format);
        }
        // The inserting cursor is separate from the view's own, which is moved here to scroll the
        // title into sight.
        credits_->moveCursor(QTextCursor::Start);
    }

    QTextBrowser* credits_;
};

// Returned by reference so that showAboutPanel() can store a new dialog in it. The QPointer owns
// nothing; it only notices when the dialog is deleted.
QPointer<AboutDialog>& panel() {
    static QPointer<AboutDialog> open;
    return open;
}

}  // namespace

// The order here is the order of the credits, and each file name is looked up inside the folder
// given to credits().
const std::vector<Library>& libraries() {
    static const std::vector<Library> list{
        {QStringLiteral("Qt"), QStringLiteral("GNU Lesser General Public License, version 3"), QStringLiteral("qt.txt")},
        {QStringLiteral("OpenSSL"), QStringLiteral("Apache License, version 2.0"), QStringLiteral("openssl.txt")},
        {QStringLiteral("ICU"), QStringLiteral("Unicode licence"), QStringLiteral("icu.txt")},
        {QStringLiteral("nlohmann/json"), QStringLiteral("MIT licence"), QStringLiteral("nlohmann-json.txt")},
    };
    return list;
}

std::vector<Run> credits(const QString& folder) {
    // Has to come before the first read: the default folder is a resource path, and it opens only
    // once the resources are registered.
    registerLicences();
    // The introduction names the libraries in its own words, so a change to libraries() needs the
    // same change here.
    std::vector<Run> runs{
        {Run::Style::title, QStringLiteral("Acknowledgements")},
        {Run::Style::introduction, QStringLiteral("Varnel includes Qt, OpenSSL, ICU and nlohmann/json, under these "
                                                  "licenses:")},
    };
    for (const Library& library : libraries()) {
        const auto text = readText(folder + QLatin1Char('/') + library.file);
        if (!text) continue;
        runs.push_back({Run::Style::heading, library.name + QStringLiteral(", under the ") + library.licence});
        runs.push_back({Run::Style::licence, reflowed(*text)});
    }
    return runs;
}

// Decides for each line after the first whether a line break or a space goes before it, looking
// only at that line and the one above. "MIT License", an empty line, "Permission is", "hereby"
// become "MIT License", an empty line and "Permission is hereby".
QString reflowed(const QString& text) {
    // Splitting keeps empty parts, so blank lines survive as paragraph gaps, and it gives at least
    // one element even for an empty text, which front() relies on.
    const QStringList lines = text.split(QLatin1Char('\n'));
    QString result = trimmed(lines.front());
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QString previous = trimmed(lines[i - 1]);
        const QString line = trimmed(lines[i]);
        // The order of the tests matters: the first one catches empty lines, so front() further
        // down has a character to read. "1. Definitions" starts with a number and contains ". ",
        // so it gets a break; "2004 by the authors" has no ". " and is joined with a space.
        bool breaks;
        if (line.isEmpty() || previous.isEmpty())
            breaks = true;
        else if (isRule(line) || isRule(previous))
            breaks = true;
        else if (line.startsWith(QLatin1String("Copyright")) || previous.startsWith(QLatin1String("Copyright")))
            breaks = true;
        else if (line.front().isNumber())
            breaks = line.contains(QLatin1String(". "));
        else
            breaks = false;
        result += breaks ? QLatin1Char('\n') : QLatin1Char(' ');
        result += line;
    }
    return result;
}

void showAboutPanel() {
    // Null before the first call and after the dialog has closed; otherwise the open one is
    // brought forward again.
    AboutDialog* open = panel().data();
    if (!open) {
        // Made without a parent, so it is a window of its own, and its delete-on-close attribute
        // is what frees it.
        open = new AboutDialog;
        panel() = open;
    }
    open->show();
    if (QGuiApplication::platformName() != QLatin1String("offscreen")) open->raise();
    open->activateWindow();
}

}  // namespace varnel::Acknowledgements
