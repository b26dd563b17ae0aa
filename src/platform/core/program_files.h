// Where Tellgate's own files are (device profiles, the installed settings), found from the running
// program itself, so that one build serves every prefix it is installed or packaged to.
#pragma once

#include <string>

namespace platform {

struct ProgramFiles {
    // <prefix>/share/tellgate for an installed program; the source tree's data folder for one run
    // from its build tree.
    std::string dataDir;
    // <libdir>/tellgate/modules for an installed program: the backend modules; the build tree's
    // modules folder for one run from its build tree.
    std::string moduleDir;
    bool buildTree = false;
};

// The running program's path (/proc/self/exe), by the name it has now: one replaced on disk while
// it runs (an upgrade) names the new one. Empty, with errno set, when it cannot be read.
std::string OwnProgramPath();

// Found from OwnProgramPath(): an installed tellgate in <prefix>/bin, tellgate-window in
// <prefix>/libexec/tellgate. In a build tree the build leaves a file beside its programs (never
// installed) that names the source tree's data folder and, on its second line, the build's module
// folder, so that no path of the build or source tree is compiled in.
// Looked up once a run.
ProgramFiles FindProgramFiles();
// The same for a program at `programPath`; exposed for tests.
ProgramFiles ProgramFilesOf(const std::string& programPath);

// ${XDG_CONFIG_HOME:-~/.config}/tellgate, where the user's settings and profiles are (a relative
// XDG_CONFIG_HOME is ignored, as the base directory rules say).
std::string UserConfigFolder();

// The installed program's own settings file, beneath the user's; empty for a build tree.
std::string InstalledSettingsPath();

}  // namespace platform
