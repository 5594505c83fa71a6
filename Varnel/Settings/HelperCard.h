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
// It follows the helper's state, note, checking and starts; the buttons
// only start the helper's operations, whose outcome comes back through
// those. Main thread.

#include <QWidget>

class QHBoxLayout;

namespace varnel {

class PrivilegedHelper;

class HelperCard : public QWidget {
    Q_OBJECT
public:
    explicit HelperCard(PrivilegedHelper& helper, QWidget* parent = nullptr);

private:
    void rebuild();

    PrivilegedHelper& helper_;
    QWidget* content_ = nullptr;
};

}  // namespace varnel
