#include "platform/modules/module_loader.h"

#include <dlfcn.h>

#include <cstring>
#include <map>
#include <mutex>

#include "platform/core/program_files.h"

namespace platform {
namespace {

struct Loaded {
    void* handle = nullptr;  // never closed: objects made by the module may live until exit
    std::string error;       // why it could not be used; set once, reported on every ask
};

std::mutex& LoaderMutex() {
    static std::mutex mutex;
    return mutex;
}

std::map<std::string, Loaded>& Modules() {
    static std::map<std::string, Loaded> modules;
    return modules;
}

Loaded Open(const std::string& name) {
    Loaded loaded;
    const std::string path = ModuleFolder() + "/" + name + ".so";
    void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
        const char* why = dlerror();
        loaded.error =
            "cannot load the " + name + " module (" + (why != nullptr ? why : path) + ")";
        return loaded;
    }
    // The modules and the program hand each other C++ objects, so both must come of one build.
    const auto* build = static_cast<const char*>(dlsym(handle, "tellgate_module_build"));
    if (build == nullptr || std::strcmp(build, TELLGATE_MODULE_BUILD) != 0) {
        loaded.error = "the " + name + " module " + path + " is of another build of Tellgate (" +
                       (build != nullptr ? build : "unknown") + ", this is " +
                       TELLGATE_MODULE_BUILD + "): reinstall Tellgate";
        dlclose(handle);
        return loaded;
    }
    loaded.handle = handle;
    return loaded;
}

}  // namespace

std::string ModuleFolder() { return FindProgramFiles().moduleDir; }

void* ModuleSymbol(const std::string& name, const char* symbol, std::string* error) {
    std::lock_guard<std::mutex> lock(LoaderMutex());
    auto found = Modules().find(name);
    if (found == Modules().end()) found = Modules().emplace(name, Open(name)).first;
    const Loaded& loaded = found->second;
    if (loaded.handle == nullptr) {
        *error = loaded.error;
        return nullptr;
    }
    void* address = dlsym(loaded.handle, symbol);
    if (address == nullptr) *error = "the " + name + " module has no " + symbol;
    return address;
}

}  // namespace platform
