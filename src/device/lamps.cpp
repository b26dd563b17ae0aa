// The driver's lifecycle and the lamps: open, activate, the lamp commands and self-test, direct
// mode on, and the device shutdown.
#include <cstdio>
#include <iterator>
#include <utility>

#include "app/ids.h"
#include "app/vantrel_dlg.h"
#include "platform/dict_driver.h"

using namespace platform;

namespace {
constexpr unsigned kLampScanDelayMs = 1000;

struct ScanStep {
    std::uint32_t state;
    unsigned pauseMs;
};
// Each step shows its state and waits its pause on the shell's timer, so the loop runs meanwhile.
constexpr ScanStep kLampScan[] = {
    {LED_CMD, 1000},       {LED_REC, 1000},       {LED_INS, 1000}, {LED_CMD_BLINK, 2000},
    {LED_REC_BLINK, 2000}, {LED_INS_BLINK, 2000}, {LED_OFF, 0},
};
}  // namespace

int CVantrelDlg::OpenDictCtrl() {
    MciBlock open;
    open.deviceType = "DictCtrl";
    std::uint32_t result =
        services_.driver.SendCommand(0, MCI_OPEN, MCI_OPEN_TYPE | MCI_OPEN_SHAREABLE, &open);
    if (result != 0) return static_cast<int>(result & 0xFFFF);
    m_deviceId = open.deviceId;
    InsertLogLine("Device <dictctrl> opened");
    return 0;
}

void CVantrelDlg::ReportOpenFailure(int code) {
    char text[128];
    std::snprintf(text, sizeof text, "ERROR:<%u> Unable to open device 'DictCtrl'\n",
                  static_cast<unsigned>(code));
    MessageBox(std::string(text) + "Closing Test Application!", "Opening MCI Device");
    EndDialog(IDOK);
}

int CVantrelDlg::ActivateDictCtrl() {
    MciBlock activate;
    activate.callback = reinterpret_cast<std::uintptr_t>(static_cast<Dialog*>(this));
    std::uint32_t code =
        services_.driver.SendCommand(m_deviceId, MCI_DICT_ACTIVATE, 0, &activate) & 0xFFFF;
    if (code == 0) return 0;
    char text[96];
    std::snprintf(text, sizeof text, "ERROR:<%u> Unable to activate 'DictCtrl'", code);
    MessageBox(text, "Activate MCI Device");
    EndDialog(IDOK);
    return static_cast<int>(code);
}

void CVantrelDlg::SetLamp(std::uint32_t state) {
    MciBlock lamp;
    lamp.value = state;
    services_.driver.SendCommand(m_deviceId, MCI_DICT_SET_LED, MCI_DICT_LED_STATE, &lamp);
}

// While the self-test runs it owns the lamps: a lamp command then takes effect once it has ended,
// as it did when the test held the UI thread, so the last command given is the state left.
void CVantrelDlg::RequestLamp(std::uint32_t state) {
    if (scanStep_ >= 0) {
        lampAfterScan_ = state;
    } else {
        SetLamp(state);
    }
}

void CVantrelDlg::OnLedCmd() { RequestLamp(LED_CMD); }
void CVantrelDlg::OnLedCmdBlink() { RequestLamp(LED_CMD_BLINK); }
void CVantrelDlg::OnLedIns() { RequestLamp(LED_INS); }
void CVantrelDlg::OnLedInsBlink() { RequestLamp(LED_INS_BLINK); }
void CVantrelDlg::OnLedRec() { RequestLamp(LED_REC); }
void CVantrelDlg::OnLedRecBlink() { RequestLamp(LED_REC_BLINK); }
void CVantrelDlg::OnLedOff() { RequestLamp(LED_OFF); }

void CVantrelDlg::OnLedScan() {
    // Asked for while a test runs: another full test follows this one.
    if (scanStep_ >= 0) {
        ++scansAfterScan_;
        return;
    }
    InsertLogLine("Scanning LED functions start...");
    SetTimer(LAMP_SCAN_TIMER, kLampScanDelayMs);  // asked for again, the wait starts again
}

void CVantrelDlg::OnTimer(UINT_PTR id) {
    if (id != LAMP_SCAN_TIMER) return;
    KillTimer(LAMP_SCAN_TIMER);
    for (++scanStep_; scanStep_ < static_cast<int>(std::size(kLampScan)); ++scanStep_) {
        SetLamp(kLampScan[scanStep_].state);
        if (kLampScan[scanStep_].pauseMs != 0) {
            SetTimer(LAMP_SCAN_TIMER, kLampScan[scanStep_].pauseMs);
            return;
        }
    }
    scanStep_ = kNoScan;
    InsertLogLine("Scanning LED functions stop...");
    if (lampAfterScan_) SetLamp(*lampAfterScan_);
    lampAfterScan_.reset();
    for (int queued = std::exchange(scansAfterScan_, 0); queued > 0; --queued) OnLedScan();
}

void CVantrelDlg::StopLampScan() {
    KillTimer(LAMP_SCAN_TIMER);
    scanStep_ = kNoScan;
    scansAfterScan_ = 0;
    lampAfterScan_.reset();
}

void CVantrelDlg::TurnDirectModeOn() {
    MciBlock block;
    std::uint32_t result = services_.driver.SendCommand(m_deviceId, MCI_DICT_DIRECT_MODE,
                                                        MCI_DICT_DIRECT_MODE_ON, &block);
    switch (result) {
        case 0:
            return;
        case MCIERR_PSPCTRL_NOT_INSTALLED:
            InsertLogLine("Error MCIERR_PSPCTRL_NOT_INSTALLED in TurnDirectModeOn()");
            return;
        case MCIERR_PSPCTRL_SET_SERIALPORTNR:
            InsertLogLine("Error MCIERR_PSPCTRL_SET_SERIALPORTNR in TurnDirectModeOn()");
            return;
        case MCIERR_PSPCTRL_SET_DIRECT_MODE:
            InsertLogLine("Error MCIERR_PSPCTRL_SET_DIRECT_MODE in TurnDirectModeOn()");
            return;
        default:
            InsertLogLine("Error unknown in TurnDirectModeOn()");
    }
}

std::uint32_t CVantrelDlg::ShutDownDevice() {
    if (m_needsDirectMode == 1) {
        MciBlock block;
        services_.driver.SendCommand(m_deviceId, MCI_DICT_DIRECT_MODE, MCI_DICT_DIRECT_MODE_OFF,
                                     &block);
    }
    return services_.driver.SendCommand(m_deviceId, MCI_DICT_DEACTIVATE, 0, nullptr);
}

void CVantrelDlg::ShutDownDriver() {
    StopLampScan();
    SetLamp(LED_OFF);
    ShutDownDevice();
    services_.driver.SendCommand(m_deviceId, MCI_CLOSE, 0, nullptr);
}
