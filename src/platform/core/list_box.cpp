/*
 * Keeps lines of text and a selected index, and reports changes to an optional view. Operations
 * wrapped in OnUiThread run on the owner's UI thread while the caller waits; Lines reads on the
 * calling thread, which is why mutex_ guards the data. The view is called after the lock is
 * released.
 */
#include "platform/list_box.h"

#include "platform/dialog.h"
#include "platform/win_types.h"

namespace platform {

void ListBox::Attach(Dialog& owner) { owner_ = &owner; }

void ListBox::SetView(ListView* view) { view_ = view; }

template <typename Op>
auto ListBox::OnUiThread(Op op, decltype(op()) failed) -> decltype(op()) {
    if (owner_ == nullptr) return failed;
    auto result = failed;
    // Send returns once the call has run or been dropped, so capturing locals by reference is
    // sound.
    if (!owner_->Send([&] { result = op(); })) return failed;
    return result;
}

int ListBox::InsertString(int index, const std::string& text) {
    return OnUiThread(
        [&] {
            int at;
            {
                std::lock_guard lock(mutex_);
                int count = static_cast<int>(lines_.size());
                if (index > count) return LB_ERR;
                at = index < 0 ? count : index;
                lines_.insert(lines_.begin() + at, text);
                // Keeps the same line selected: with 2 selected, an insert at 1 or 2 makes it 3,
                // one at 3 leaves it. No selection (-1) stays, as at is at least 0.
                if (selection_ >= at) ++selection_;
            }
            if (view_ != nullptr) view_->OnInserted(at, text);
            return at;
        },
        LB_ERR);
}

int ListBox::GetCount() {
    return OnUiThread(
        [&] {
            std::lock_guard lock(mutex_);
            return static_cast<int>(lines_.size());
        },
        LB_ERR);
}

void ListBox::ResetContent() {
    OnUiThread(
        [&] {
            {
                std::lock_guard lock(mutex_);
                lines_.clear();
                selection_ = -1;
            }
            if (view_ != nullptr) view_->OnReset();
            // A dummy value, since OnUiThread needs a result to hand back.
            return 0;
        },
        0);
}

int ListBox::SetCurSel(int index) {
    return OnUiThread(
        [&] {
            {
                std::lock_guard lock(mutex_);
                // With 3 lines, index 3 clears the selection and the call returns -1.
                if (index >= static_cast<int>(lines_.size()) || index < -1) {
                    selection_ = -1;
                } else {
                    selection_ = index;
                }
            }
            if (view_ != nullptr) view_->OnSelectionChanged(selection_);
            // Selecting -1 reports LB_ERR although it succeeds, as list boxes do.
            return index < 0 ? LB_ERR : selection_;
        },
        LB_ERR);
}

int ListBox::GetCurSel() {
    return OnUiThread(
        [&] {
            std::lock_guard lock(mutex_);
            return selection_;
        },
        LB_ERR);
}

std::vector<std::string> ListBox::Lines() {
    std::lock_guard lock(mutex_);
    return lines_;
}

}  // namespace platform
