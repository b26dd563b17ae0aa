// Key injection into an X session through the XTest extension, on a display connection of its own.
// Made and used on the UI thread only.
#pragma once

#include <memory>
#include <string>

#include "platform/key_injector.h"
#include "platform/key_note.h"

struct _XDisplay;

namespace platform {

class SpareKeycode;

class XTestKeys : public KeyInjector {
  public:
    // Connects to the X display `name`; nullptr with *error set when it cannot be reached or has
    // no XTest extension.
    static std::unique_ptr<XTestKeys> Open(const std::string& name, KeyNoteSink onUntypable,
                                           std::string* error);
    // Gives back a lent keycode and closes the connection.
    ~XTestKeys() override;

    // Fakes the key's press or release and flushes it; false for a code with no key, or once the
    // connection to the X server is lost (said once in the log, then once for each shortcut).
    bool Inject(std::uint16_t virtualKey, bool press) override;
    // The display's name as Xlib spells it, as ":0".
    std::string DisplayName() const;

  private:
    XTestKeys(_XDisplay* display, KeyNoteSink onUntypable);
    unsigned KeycodeFor(std::uint16_t virtualKey, bool press);
    void ReadMappingChanges();
    static void OnConnectionLost(_XDisplay* display, void* self);
    void ReportNothingTyped(bool press);

    _XDisplay* display_;
    std::unique_ptr<SpareKeycode> spare_;
    UntypableKeys untypable_;
    std::string name_;
    bool gone_ = false;       // set on Xlib's I/O error path; then no Xlib call but the close
    bool lastPress_ = false;  // a press after a release begins a new shortcut
};

}  // namespace platform
