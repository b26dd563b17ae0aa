#!/bin/sh
# The layers of src/ as src/CMakeLists.txt describes them: each includes only what lies below it.
# Prints every include that reaches upward and fails if there is one. Usage: layers.sh SRC-FOLDER
src=${1:?usage: layers.sh SRC-FOLDER}
found=0

# upward WHAT FILTER FOLDER...: the includes of the folders' sources that FILTER (grep -vE) does
# not allow.
upward() {
    what=$1 allowed=$2
    shift 2
    lines=$(grep -rnE '^#include "' "$@" | grep -vE "#include \"($allowed)")
    if [ -n "$lines" ]; then
        echo "$what includes what lies above it:"
        echo "$lines" | sed "s|^$src/|  |"
        found=1
    fi
}

cd "$src/.." || exit 2
src=$(basename "$src")
# The platform knows nothing of the program: only its own headers, and the Wayland protocol
# glue generated at build time. The window and the linux-driver module's entry are above it.
upward "The platform" 'platform/|[a-z0-9-]+-client-protocol\.h"' \
    $(find "$src/platform" -name '*.h' -o -name '*.cpp' | grep -v "^$src/platform/qt/" |
        grep -v "^$src/platform/linux/linux_module\.cpp$")
# The program's logic sees the platform through its interfaces and shared parts, no backend.
upward "The logic" '(app|device|link|keys)/|platform/[a-z_]+\.h"|platform/(core|socket)/' \
    "$src/app" "$src/device" "$src/link" "$src/keys"
# The window knows the program's command ids, About text and settings, nothing else of it.
upward "The window" 'platform/|app/(ids|about)\.h"|settings\.h"' "$src/platform/qt"
[ "$found" = 0 ] && echo "every layer includes only what lies below it"
exit "$found"
