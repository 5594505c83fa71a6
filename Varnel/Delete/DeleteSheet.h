#pragma once
// The confirmation of a proposed delete: a window-modal dialog over the scan
// window that tells what happens to the space, lists the first items, says
// which are skipped or need an administrator, and offers Cancel and the
// action. It changes nothing itself: its two answers call the closures it
// was given. A newer plan replaces its content in place (`setPlan`).
//
// Keys: Return, Enter and Space press the button that has the keyboard;
// the first focus is on the default answer, the action only for a move to
// the Trash, Cancel for the two that cannot be undone, so an untouched sheet
// cancels those on Return. Escape and closing the window cancel.
//
// Main thread.

#include <functional>

#include <QDialog>

#include "Varnel/Model/DeletePlan.h"

class QVBoxLayout;

namespace varnel {

class StyledButton;

class DeleteSheet : public QDialog {
    Q_OBJECT
public:
    DeleteSheet(DeletePlan plan, std::function<void()> confirm, std::function<void()> cancel,
                QWidget* parent = nullptr);

    const DeletePlan& plan() const { return plan_; }
    // Shows another plan in the same dialog.
    void setPlan(DeletePlan plan);
    // Goes away without answering: the window took the plan back.
    void withdraw();

    StyledButton* cancelButton() const { return cancel_; }
    StyledButton* actionButton() const { return action_; }

    static constexpr int contentWidth = 440;

protected:
    void paintEvent(QPaintEvent* event) override;

public Q_SLOTS:
    void reject() override;
    void setVisible(bool visible) override;

private:
    void build();
    StyledButton* defaultButton() const;
    void answer(const std::function<void()>& with);

    DeletePlan plan_;
    std::function<void()> confirm_, onCancel_;
    QVBoxLayout* layout_;
    QWidget* content_ = nullptr;
    StyledButton* cancel_ = nullptr;
    StyledButton* action_ = nullptr;
    bool withdrawn_ = false;  // taken back by the window: it answers nothing more
};

}  // namespace varnel
