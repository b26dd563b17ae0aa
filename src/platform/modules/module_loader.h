// Backends whose libraries only a run that chooses them should load (libX11 and libXtst,
// xkbcommon, libevdev and libudev) are modules of their own, opened the first time a run asks for
// one of their entry points; a run that never asks maps none of them.
//
// A new backend: its code in a static library of its own folder, one header there declaring its
// entry points as extern "C" functions named tellgate_<module>_..., a source file defining them,
// and `tellgate_add_backend_module(NAME SOURCES entry.cpp LIBRARIES its_library)` in its
// CMakeLists.txt (cmake/BackendModules.cmake). The one place that picks the backends reaches an
// entry with TELLGATE_MODULE_ENTRY("NAME", tellgate_NAME_entry, &why).
#pragma once

#include <string>

namespace platform {

// The folder of the modules: <libdir>/tellgate/modules for an installed program, the build tree's
// modules folder for one run from its build tree.
std::string ModuleFolder();

// The address of `symbol` in the module `name` (NAME.so in ModuleFolder()), loading the module
// the first time and keeping it for the life of the process. Null, with *error naming the module
// and why, when it is missing, does not load, or belongs to another build of Tellgate. Any thread.
void* ModuleSymbol(const std::string& name, const char* symbol, std::string* error);

template <typename Function>
Function* ModuleEntry(const std::string& name, const char* symbol, std::string* error) {
    return reinterpret_cast<Function*>(ModuleSymbol(name, symbol, error));
}

}  // namespace platform

// Marks a module's entry point, in the header that declares it for the program and the module.
#define TELLGATE_MODULE_EXPORT extern "C" __attribute__((visibility("default")))

// The entry point `entry` (declared in its module's header) of module `name`, typed as declared.
#define TELLGATE_MODULE_ENTRY(name, entry, error) \
    ::platform::ModuleEntry<decltype(entry)>(name, #entry, error)
