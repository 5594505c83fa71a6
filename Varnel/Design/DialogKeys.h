#pragma once
// Return and Enter in a dialog of ours, as Qt's, GTK's and KDE's dialogs
// have them: the button that has the keyboard takes them (StyledButton
// presses itself on Return, Enter and Space); only when no button has it
// do they press the dialog's default button. So the focus ring always shows
// what Return does, and a dialog whose first focus is on its default acts
// the same untouched. Main thread.

#include <functional>

class QAbstractButton;
class QDialog;

namespace varnel::DialogKeys {

// Return and Enter that reach `dialog` (no focused widget took them) press
// the button `defaultButton` gives at that moment, when it is there, not
// hidden and enabled; else they do nothing.
void pressDefaultOnReturn(QDialog* dialog, std::function<QAbstractButton*()> defaultButton);

}  // namespace varnel::DialogKeys
