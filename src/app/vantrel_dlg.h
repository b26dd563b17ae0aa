// The main window: the message log, the routing table, start-up and shutdown, and the members that
// the device, link and key code add to it (each defined in its own folder).
#pragma once

#include <atomic>
#include <cstdint>
#include <optional>
#include <string>

#include <vector>

#include "keys/button_bindings.h"
#include "link/protocol.h"
#include "platform/dialog.h"
#include "platform/list_box.h"

namespace platform {
class DictDriver;
class KeyInjector;
}  // namespace platform

// What the window is given by the one place that picks the backends.
struct DlgServices {
    platform::DictDriver& driver;
    platform::KeyInjector& keys;
    std::string listenAddress = kDefaultListenAddress;
    std::uint16_t port = CLIENT_PORT;
    // Written to the log after the start-up lines: which key backend runs, and why.
    std::string keysNote;
    // The buttons bound for use while no client is connected.
    std::vector<ButtonBinding> buttons;
};

constexpr std::uint32_t kNoDeviceId = 0;  // MCI ids start at 1, so 0 names no device
constexpr int kMappedKeySlots = 5;

class CVantrelDlg : public platform::Dialog {
  public:
    CVantrelDlg(platform::Shell& shell, DlgServices services);
    ~CVantrelDlg() override;

    bool OnInitDialog() override;
    bool DestroyWindow() override;

    // The message log.
    void AppendLog(std::string line);
    void InsertLogLine(const char* text);
    void ShowAbout();
    void OnFileExit();
    void OnClearMessages();

    // Driver lifecycle and lamps.
    int OpenDictCtrl();
    void SetLamp(std::uint32_t state);
    void OnLedCmd();
    void OnLedCmdBlink();
    void OnLedIns();
    void OnLedInsBlink();
    void OnLedRec();
    void OnLedRecBlink();
    void OnLedOff();
    void OnLedScan();
    void OnTimer(UINT_PTR id);
    void TurnDirectModeOn();
    std::uint32_t ShutDownDevice();

    // Detection and device events.
    void ScanDevices();
    LRESULT OnDictNotify(WPARAM wParam, LPARAM lParam);
    // The wParam of a device event whose line went out as it was posted: only its log line is left.
    static constexpr WPARAM kEventLineSent = 0x4C53;
    void SendKeysAndLine(std::uint16_t source, std::uint16_t code, const char* name);

    // Mapped keys.
    int LookupMappedKey(const char* name);
    int AssignMappedKey(char* argument);
    LRESULT OnSetHotkey(WPARAM wParam, LPARAM lParam);
    int FireMappedKey(unsigned slot);

    platform::ListBox m_listMessages;
    std::int32_t m_needsDirectMode = 0;
    std::uint32_t m_deviceId = kNoDeviceId;
    // Read off the UI thread too, by a device event that may go out at once.
    std::atomic<std::int32_t> m_hotkeys[kMappedKeySlots] = {};

    // The link's and the device's shutdown alone, once, for a process that a library ends from
    // within its loop (Qt calls exit() when its X connection breaks), whose window may be out of
    // reach. Does nothing once DestroyWindow has run.
    void ShutDownForExit();

    const DlgServices& Services() const { return services_; }
    // Whether every start-up step ran (the driver was opened and activated).
    bool StartedUp() const { return startedUp_; }

  protected:
    bool OnWndMsg(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) override;
    void DoDataExchange() override;
    bool HandleAtOnce(UINT message, WPARAM wParam, LPARAM lParam, WPARAM* rest) override;

  private:
    void ReportOpenFailure(int code);
    int ActivateDictCtrl();
    void ShutDownDriver();
    void RequestLamp(std::uint32_t state);
    void StopLampScan();

    DlgServices services_;
    ButtonBindings buttons_;
    bool startedUp_ = false;
    bool shutDownForExit_ = false;
    static constexpr int kNoScan = -1;
    int scanStep_ = kNoScan;  // the self-test's step on the lamps, while it runs
    int scansAfterScan_ = 0;  // self-tests asked for while one ran
    std::optional<std::uint32_t> lampAfterScan_;
};
