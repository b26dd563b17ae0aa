#include "platform/driver_backend.h"

#include <optional>

#include "platform/linux/linux_module.h"
#include "platform/modules/module_loader.h"
#include "platform/status_board.h"

namespace platform {

DriverBackend CreateDictDriver(const std::string& choice, SimOptions sim,
                               const std::vector<std::uint32_t>& queryWords,
                               std::function<void(const std::string&)> log) {
    DriverBackend backend;
    if (choice == "sim") {
        sim.queryWords = queryWords;
        auto driver = std::make_unique<SimDriver>(std::move(sim));
        backend.sim = driver.get();
        backend.driver = std::move(driver);
    } else if (choice == "linux") {
        auto* create =
            TELLGATE_MODULE_ENTRY("linux-driver", tellgate_linux_driver_create, &backend.error);
        if (create == nullptr) return backend;
        // The window's icons show whether a device is there; none is until discovery finds one.
        Status().SetDevicePresent(false);
        backend.driver.reset(create(queryWords, std::move(log),
                                    [](bool present) { Status().SetDevicePresent(present); }));
    } else {
        backend.error = "expected linux or sim";
    }
    return backend;
}

namespace {

// The module's tools, asked for once; null (and `why`) while the module does not load.
struct ModuleTools {
    std::size_t modelRows = 0;
    bool realDriver = false;
    std::optional<DeviceTools> tools;
    std::string why;

    const DeviceTools* Get() {
        if (tools) return &*tools;
        auto* make =
            TELLGATE_MODULE_ENTRY("linux-driver", tellgate_linux_driver_device_tools, &why);
        if (make == nullptr) return nullptr;
        make(modelRows, realDriver, &tools.emplace());
        return &*tools;
    }
};

}  // namespace

DeviceTools CreateDeviceTools(std::size_t modelRows, bool realDriver) {
    auto module = std::make_shared<ModuleTools>();
    module->modelRows = modelRows;
    module->realDriver = realDriver;
    DeviceTools tools;
    tools.survey = [module] {
        if (const DeviceTools* system = module->Get()) return system->survey();
        DeviceSurvey none;
        none.error = module->why;
        return none;
    };
    tools.open = [module](const ListedDevice& device, std::vector<std::string>* notes) {
        if (const DeviceTools* system = module->Get()) return system->open(device, notes);
        notes->push_back(module->why);
        return std::unique_ptr<LearnSource>();
    };
    // The rest is asked for only once a device opened for learning, through the module.
    tools.profileFolder = [module] { return module->Get()->profileFolder(); };
    tools.keyName = [module](std::uint16_t code) { return module->Get()->keyName(code); };
    tools.writeProfile = [module](const std::string& folder, const std::string& name,
                                  const std::string& text, std::size_t rows) {
        return module->Get()->writeProfile(folder, name, text, rows);
    };
    tools.modelRows = modelRows;
    tools.usedAtOnce = realDriver;
    return tools;
}

}  // namespace platform
