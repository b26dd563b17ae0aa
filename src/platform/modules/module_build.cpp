// Compiled into every backend module: the build it belongs to, which the loader compares with its
// own before it calls anything of the module.
extern "C" {
__attribute__((visibility("default"))) extern const char tellgate_module_build[];
const char tellgate_module_build[] = TELLGATE_MODULE_BUILD;
}
