// A window that hands every message it gets to the test, for tests of the shells' loops.
#pragma once

#include <functional>

#include "platform/dialog.h"

class ScriptedDialog final : public platform::Dialog {
  public:
    using Dialog::Dialog;
    std::function<void(UINT, WPARAM)> onMessage;

  protected:
    bool OnWndMsg(UINT message, WPARAM wParam, LPARAM, LRESULT*) override {
        if (onMessage) onMessage(message, wParam);
        return true;
    }
};
