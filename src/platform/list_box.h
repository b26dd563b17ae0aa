// The message log's list box: a model of 8-bit lines that the shell's view shows. Like a list box
// reached with SendMessage, every operation runs on the UI thread; called from another thread it is
// carried over and the caller waits, and once the window is gone it does nothing and fails.
#pragma once

#include <mutex>
#include <string>
#include <vector>

namespace platform {

class Dialog;

// The view side of the list: told of every change, on the UI thread.
class ListView {
  public:
    virtual ~ListView() = default;
    virtual void OnInserted(int index, const std::string& text) = 0;
    virtual void OnReset() = 0;
    virtual void OnSelectionChanged(int index) = 0;
};

class ListBox {
  public:
    // Binds the list to its window (the data exchange); unbound, every operation fails.
    void Attach(Dialog& owner);
    void SetView(ListView* view);

    // Inserts at index (-1: at the end); returns the index, or LB_ERR.
    int InsertString(int index, const std::string& text);
    // The number of lines, or LB_ERR.
    int GetCount();
    void ResetContent();
    // Selects line `index` and scrolls it into view; -1 selects nothing. Returns LB_ERR on failure.
    int SetCurSel(int index);
    int GetCurSel();
    // A copy of all lines, oldest first (for tests and the view).
    std::vector<std::string> Lines();

  private:
    template <typename Op>
    auto OnUiThread(Op op, decltype(op()) failed) -> decltype(op());

    Dialog* owner_ = nullptr;
    ListView* view_ = nullptr;
    std::mutex mutex_;  // guards lines_ for Lines() readers off the UI thread
    std::vector<std::string> lines_;
    int selection_ = -1;
};

}  // namespace platform
