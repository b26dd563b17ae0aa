// A detection pass: which models are connected, direct mode when one needs it, the client told.
#include <cstdio>

#include "app/vantrel_dlg.h"
#include "device/model_table.h"
#include "link/protocol.h"
#include "link/server.h"
#include "platform/dict_driver.h"

void CVantrelDlg::ScanDevices() {
    m_needsDirectMode = 0;
    bool found = false;
    for (const DeviceModel& model : ModelTable()) {
        platform::MciBlock query;
        std::uint32_t result = Services().driver.SendCommand(
            m_deviceId, platform::MCI_DICT_QUERY_DEVICE, model.queryWord, &query);
        // A failed query answers with its error code, so it counts as connected.
        std::uint32_t answer = (result & 0xFFFF) != 0 ? (result & 0xFFFF) : query.value;
        if (answer == 0) continue;
        found = true;
        m_needsDirectMode = (m_needsDirectMode != 0 || model.needsDirectMode != 0) ? 1 : 0;
        char line[96];
        std::snprintf(line, sizeof line, "Found %s", model.displayName);
        AppendLog(line);
    }
    if (m_needsDirectMode == 1) TurnDirectModeOn();
    if (found) {
        SendReply(kConnectedReply);
    } else {
        AppendLog("No recognized devices are connected!");
        SendReply(kNoneReply);
    }
}
