#pragma once
// The pieces of the quick-wins page: a suggestion's card with its buttons,
// the banner after a move to the Trash, the banner while a delete works,
// the note on folders the scan could not read, the card shown when nothing
// on the usual list is there, and the effect that lets a card fade in from
// 14 points below its place. Each is a widget on a rounded surface that
// asks the page by closures; the words are in QuickWinsTexts.
//
// GUI thread only.

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include <QGraphicsEffect>
#include <QString>
#include <QWidget>

#include "Varnel/Design/Palette.h"
#include "Varnel/Model/DeleteAction.h"
#include "Varnel/Model/FindModel.h"

class QAbstractButton;
class QHBoxLayout;
class QTimer;
class QVariantAnimation;

namespace varnel {

class KitText;
class StyledButton;

namespace QuickWinsTexts {

inline const QString title = QStringLiteral("Quick wins");
inline const QString note = QStringLiteral(
    "Things Linux and your apps collect and rebuild on their own. Each goes to the Trash first, and Ctrl+Z puts it "
    "back.");
inline const QString looking = QStringLiteral("Looking for what's safe to clear\u2026");
inline const QString emptyTitle = QStringLiteral("Nothing on the usual list");
inline const QString emptyDetail = QStringLiteral(
    "This scan holds none of the places Linux usually fills. Largest Files and the map show what else takes the "
    "space.");
inline const QString showLargest = QStringLiteral("Show Largest Files");
inline const QString reviewTitle = QStringLiteral("Worth a look");
inline const QString reviewNote = QStringLiteral(
    "Your own things that often sit forgotten. Check what's inside before you delete; the Trash keeps them until "
    "it's emptied.");
inline const QString showMap = QStringLiteral("See it all on the map");
inline const QString reveal = QStringLiteral("Show in File Manager");
inline const QString moveToTrash = QStringLiteral("Move to Trash\u2026");
inline const QString deleteImmediately = QStringLiteral("Delete Immediately\u2026");
inline const QString emptyTrash = QStringLiteral("Empty Trash\u2026");
inline const QString howToRemove = QStringLiteral("How to Remove");
inline const QString undo = QStringLiteral("Undo Ctrl+Z");
inline const QString dismiss = QStringLiteral("Dismiss");
inline const QString needsAdministrator = QStringLiteral("Needs an administrator password");
inline const QString copyCommand = QStringLiteral("Copy Command");
// What Copy Command says, in its place, for a while once it has copied.
inline const QString copied = QStringLiteral("Copied");
inline constexpr int copiedMilliseconds = 2000;
inline const QString accessDetail = QStringLiteral(
    "Downloads, backups, mail and other folders your account cannot open. Scanned as administrator, Varnel finds "
    "old downloads and backups there too; it only reads.");

// The headline for a total: "About 3.2 GB is safe to clear", or after a move
// to the Trash "3.2 GB more is safe to clear".
QString headline(int64_t total, bool afterTrash);
// "Moved 1.2 GB to the Trash".
QString moved(int64_t bytes);
// The freed banner's second line: the label of what was moved ("It" when
// none) and ". The space comes back when you empty the Trash."
QString freedDetail(const std::optional<QString>& label);
// "2.1 GB is in folders Varnel can't read yet".
QString unreadable(int64_t bytes);
// The line of a card that tells the command clearing it: "In a terminal:
// sudo apt clean (it asks for your password)".
QString runCommand(const QString& command);
// What assistive technology calls a card's button: its words with the
// card's title in them ("Move Your caches to the Trash…"), so that a list
// of the page's buttons tells one card's from another's.
QString buttonName(const QString& words, const QString& card);

}  // namespace QuickWinsTexts

// Draws its widget with an opacity and 14 points below its place, by how far
// it is revealed (0 hidden, 1 in place): the widget keeps its place in the
// layout, and what is drawn below it is drawn over its neighbour.
class RevealEffect final : public QGraphicsEffect {
    Q_OBJECT
public:
    explicit RevealEffect(QObject* parent = nullptr) : QGraphicsEffect(parent) {}
    double progress() const { return progress_; }
    void setProgress(double progress);
    QRectF boundingRectFor(const QRectF& rect) const override;

    static constexpr double drop = 14;

protected:
    void draw(QPainter* painter) override;

private:
    double progress_ = 0;
};

// What a card asks of the page.
struct CardActions {
    std::function<void(DeleteAction, const CleanupRow&)> remove;  // delete or move the suggestion's nodes
    std::function<void()> emptyTrash;
    std::function<void(const CleanupRow&)> reveal;
};

class QuickWinCard final : public QWidget {
    Q_OBJECT
public:
    // A card at `position` of the page (0: the page's first card).
    QuickWinCard(const CleanupRow& row, int position, const CardActions& actions, QWidget* parent = nullptr);

    const CleanupRow& row() const { return row_; }
    int position() const { return position_; }
    // The buttons, left to right.
    const std::vector<StyledButton*>& buttons() const { return buttons_; }
    // The tool's instruction, shown under the detail once asked for; the
    // command that clears a card out of reach, always shown.
    KitText* instruction() const { return instruction_; }
    // Buttons that delete are off while the window is busy; the tool's (and
    // Copy Command) stays.
    void setBusy(bool busy);
    bool offWhileBusy(const QWidget* button) const;
    // Shows the card (animated with the reveal's spring) or hides it.
    void setRevealed(bool revealed, bool animate);
    bool revealed() const { return revealed_; }
    RevealEffect* effect() const { return effect_; }

    // The style of the card's buttons: primary only for the page's first
    // card when it clears safe items by deleting, and this user can.
    static bool primary(const CleanupRow& row, int position);

    // Whether the buttons stand under the texts, as they do in a card
    // narrower than `narrowWidth` (what a window under 800 px, as tiling
    // window managers make them, leaves a card beside the sidebar) and
    // wherever they would leave the texts less than `textRoom` beside them:
    // the texts are never squeezed to a word or a letter a line.
    bool buttonsUnder() const { return under_; }
    static constexpr int narrowWidth = 520, textRoom = 200;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void placeButtons();
    // Copy Command has copied: says so on the button and to assistive technology.
    void sayCopied();

    CleanupRow row_;
    int position_;
    QHBoxLayout* line_;
    QHBoxLayout* underRow_;
    QWidget* bytes_;
    bool under_ = false;
    std::vector<StyledButton*> buttons_;
    StyledButton* tool_ = nullptr;
    // How long the button still reads "Copied"; made at the first copy.
    QTimer* copiedFor_ = nullptr;
    KitText* instruction_ = nullptr;
    RevealEffect* effect_;
    QVariantAnimation* spring_;
    bool revealed_ = false;
};

// The banner after a move to the Trash: what moved, where the space went,
// Undo (while there is something to put back), Empty Trash… and Dismiss.
class FreedBanner final : public QWidget {
    Q_OBJECT
public:
    FreedBanner(int64_t bytes, const std::optional<QString>& label, bool canUndo, bool busy,
                std::function<void()> undo, std::function<void()> emptyTrash, std::function<void()> dismiss,
                QWidget* parent = nullptr);
    QString title() const;
    QString detail() const;
    StyledButton* undoButton() const { return undo_; }
    StyledButton* emptyTrashButton() const { return emptyTrash_; }
    QAbstractButton* dismissButton() const { return dismiss_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    KitText* title_;
    KitText* detail_;
    StyledButton* undo_ = nullptr;
    StyledButton* emptyTrash_;
    QAbstractButton* dismiss_;
};

// A spinner and what a delete or put-back is doing, on the surface.
class WorkingBanner final : public QWidget {
    Q_OBJECT
public:
    explicit WorkingBanner(const QString& text, QWidget* parent = nullptr);
    QString text() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    KitText* text_;
};

// The note on bytes in folders the scan could not read. It offers no button:
// there is no access to turn on here (Linux grants it; what an account cannot
// open, an administrator scan reads).
class AccessNote final : public QWidget {
    Q_OBJECT
public:
    AccessNote(int64_t bytes, QWidget* parent = nullptr);
    // The bytes it tells of, changed in place.
    void setBytes(int64_t bytes);
    QString text() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    KitText* bytes_;
};

// In place of the cards when the scan holds none of the usual places.
class EmptyCard final : public QWidget {
    Q_OBJECT
public:
    EmptyCard(std::function<void()> showLargest, QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
};

}  // namespace varnel
