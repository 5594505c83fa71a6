#pragma once
// The About panel: the program's name, version and icon, and the credits
// of what the program includes (Qt, OpenSSL, ICU, nlohmann/json), each
// with its licence text, reflowed from its hard-wrapped form into
// paragraphs. Main thread; `reflowed` and `credits` are pure.

#include <vector>

#include <QString>

class QWidget;

namespace varnel::Acknowledgements {

// A library the program includes: its name, its licence's name, and the
// file name of its licence text among the licence resources.
struct Library {
    QString name;
    QString licence;
    QString file;
};
const std::vector<Library>& libraries();

// One run of the credits, in the style it is drawn in: the centred bold
// title, the centred introduction, a library's heading, a licence text.
struct Run {
    enum class Style { title, introduction, heading, licence };
    Style style;
    QString text;
};
// The title, the introduction, then for each library whose licence text is
// in `folder` (the program's resources by default) and reads as UTF-8 its
// heading and its reflowed text. A missing or unreadable text leaves that
// library's part out, without a word.
std::vector<Run> credits(const QString& folder = QStringLiteral(":/licences"));

// Joins the lines of a text wrapped at a fixed width into paragraphs: each
// line is trimmed of spaces and tabs; blank lines, rule lines (only "=" and
// "-"), lines starting with "Copyright" and numbered clauses ("1. ...")
// keep their line breaks; every other line joins the one before with a
// space.
QString reflowed(const QString& text);

// Brings up the About panel (one at a time), in front.
void showAboutPanel();

}  // namespace varnel::Acknowledgements
