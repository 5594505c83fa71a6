#pragma once
// The privileged helper's row in the settings window: a lock (open, in the
// accent colour, while the helper is ready), the helper's sentence for its
// state with the last registration note under it, and the controls the
// state offers:
//
//   not registered            Set Up Helper…  (registers the units)
//   waiting to be turned on   Turn On Helper  (starts the units again)
//   ready, start check runs   a small busy indicator (unless the last
//                             check found it does not start)
//   ready                     Remove Helper
//   ready, does not start     Set Up Again above Remove Helper
//   not installed system-wide, or unavailable: nothing; the sentence says
//   why (and names the command that installs Varnel system-wide).
//
// It follows the helper's state, note, checking and starts in place: every
// control is made once and shown while its state lasts, so the focus and
// the accessible objects stay. The buttons only start the helper's
// operations, whose outcome comes back through those. Main thread.

#include <QWidget>

class QHBoxLayout;
class QVBoxLayout;

namespace varnel {

class KitText;
class PrivilegedHelper;
class StyledButton;

class HelperCard : public QWidget {
    Q_OBJECT
public:
    explicit HelperCard(PrivilegedHelper& helper, QWidget* parent = nullptr);

private:
    void refresh();

    PrivilegedHelper& helper_;
    QHBoxLayout* row_;
    QWidget *lock_, *lockOpen_;  // one of the two shows
    KitText* explanation_;
    KitText* note_;
    StyledButton *setUp_, *turnOn_, *setUpAgain_, *remove_;
    QVBoxLayout* again_;  // Set Up Again over Remove Helper, when the helper does not start
    QWidget* checking_;
};

}  // namespace varnel
