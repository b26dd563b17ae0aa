#!/bin/sh
# Checks what `cmake --install` and the Debian package put on a desktop, with the tools that the
# desktops and Debian judge those files by.
#
#   check_packaging.sh CHECK BUILD_DIR SOURCE_DIR
#
# CHECK is one of: install desktop man unit deb appstream lintian. Exits 0 on success, 77 when a tool the check needs
# is missing (CTest reports the check as skipped), 1 on a fault.
set -eu

check=$1
build=$2
source=$3
# An unusual prefix, so that a path that does not follow the prefix shows.
prefix=/opt/tellgate-check
# The AppStream id, which names the menu entry and the metainfo.
app_id=org.example.tellgate

work=$(mktemp -d "${TMPDIR:-/tmp}/tellgate-packaging.XXXXXX")
root=$work/root
# cmake --install rewrites the build's install_manifest.txt, which names the files of a real install
# for its uninstall: it is put back as it was.
manifest=$build/install_manifest.txt
if [ -e "$manifest" ]; then cp -p "$manifest" "$work/manifest.saved"; fi
restore() {
    if [ -e "$work/manifest.saved" ]; then
        cp -p "$work/manifest.saved" "$manifest"
    else
        rm -f "$manifest"
    fi
    rm -rf "$work"
}
trap restore EXIT

fail() {
    echo "FAIL: $*" >&2
    exit 1
}

need() {
    command -v "$1" >/dev/null 2>&1 || {
        echo "SKIP: $1 is missing (Debian package $2)" >&2
        exit 77
    }
}

install_tree() {
    DESTDIR=$root cmake --install "$build" --prefix "$prefix" >"$work/install.log" ||
        fail "cmake --install failed: $(cat "$work/install.log")"
}

# The files an install must hold, relative to the prefix; the icons as far as they are drawn.
expected_files() {
    cat <<EOF
bin/tellgate
libexec/tellgate/tellgate-window
lib/systemd/user/tellgate.service
lib/udev/rules.d/70-tellgate-devices.rules
share/tellgate/devices/template.toml.example
share/applications/$app_id.desktop
share/doc/tellgate/changelog.gz
share/doc/tellgate/copyright
share/doc/tellgate/README.md
share/man/man1/tellgate.1.gz
share/metainfo/$app_id.metainfo.xml
share/tellgate/autostart/tellgate.desktop
share/tellgate/tellgate.toml
share/tellgate/udev/60-tellgate-uinput.rules
EOF
    for profile in "$source"/data/devices/*.toml; do
        echo "share/tellgate/devices/${profile##*/}"
    done
    # Every backend module that the build made.
    for module in "$build"/modules/*.so; do
        echo "lib/tellgate/modules/${module##*/}"
    done
    [ ! -e "$source/data/icons/tellgate.svg" ] ||
        echo share/icons/hicolor/scalable/apps/tellgate.svg
    for size in 16 32 48 64 128 256; do
        [ ! -e "$source/data/icons/tellgate-$size.png" ] ||
            echo "share/icons/hicolor/${size}x$size/apps/tellgate.png"
    done
}

# Fails unless the two files hold the same lines, whatever their order.
same_lines() {
    sort "$1" >"$1.sorted"
    sort "$2" >"$2.sorted"
    diff -u "$1.sorted" "$2.sorted" >"$work/diff" || fail "$3:
$(cat "$work/diff")"
}

# The program under ROOT (an install's DESTDIR, an unpacked package) finds the profiles and the
# settings installed beside it (PREFIX/share/tellgate), whatever prefix it was built for.
installed_finds_its_files() {
    binary=$1$2/bin/tellgate
    mkdir -p "$work/config"
    XDG_CONFIG_HOME=$work/config "$binary" --help | tr -s ' \n' ' ' |
        grep -qF "read from $1$2/share/tellgate/devices and then" ||
        fail "$binary does not read the profiles installed beside it"
    # Its own settings choose the real devices, which refuse the simulated device's options.
    XDG_CONFIG_HOME=$work/config XDG_RUNTIME_DIR=$work/config "$binary" --headless \
        --sim-connected 5 >"$work/run.out" 2>&1 && fail "$binary ran with the simulated device"
    grep -qF "(driver = \"linux\" in $1$2/share/tellgate/tellgate.toml)" "$work/run.out" ||
        fail "$binary does not read its installed settings: $(cat "$work/run.out")"
    # A layout is checked by the xkb module, found where it was installed: xkbcommon's own
    # complaint shows that it loaded.
    XDG_CONFIG_HOME=$work/config XDG_RUNTIME_DIR=$work/config "$binary" --headless --driver sim \
        --keys none --layout no-such-layout >"$work/run.out" 2>&1 &&
        fail "$binary ran with a layout that does not exist"
    grep -qF "cannot compile keyboard layout 'no-such-layout'" "$work/run.out" ||
        fail "$binary does not load its installed modules: $(cat "$work/run.out")"
}

check_install() {
    install_tree
    installed_finds_its_files "$root" "$prefix"
    expected_files >"$work/expected"
    (cd "$root$prefix" && find . -type f -o -type l) | sed 's|^\./||' >"$work/installed"
    same_lines "$work/expected" "$work/installed" "installed files differ (- expected, + installed)"

    # Every installed file is in the manifest, so that a later uninstall finds it.
    sed "s|^$prefix/||" "$manifest" >"$work/manifest"
    same_lines "$work/expected" "$work/manifest" "install_manifest.txt differs (- expected, + listed)"

    version=$("$root$prefix/bin/tellgate" --version) || fail "the installed tellgate does not run"
    [ "$version" = "tellgate $(project_version)" ] || fail "--version says '$version'"

    # Installed switched off: the file list above holds no rule in udev's rules folders.
    grep -q '^KERNEL=="uinput", SUBSYSTEM=="misc", TAG+="uaccess"' \
        "$root$prefix/share/tellgate/udev/60-tellgate-uinput.rules" ||
        fail "the udev rule does not tag /dev/uinput for the seat's user"
    grep -q '^SUBSYSTEM=="hidraw", KERNELS=="\*:05F3:00FF\.\*", TAG+="uaccess"$' \
        "$root$prefix/lib/udev/rules.d/70-tellgate-devices.rules" ||
        fail "the devices' udev rule does not tag the shipped foot switch for the seat's user"
}

project_version() {
    sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt"
}

# desktop-file-validate prints hints as well as errors; either is a fault here.
validate_desktop_file() {
    desktop-file-validate "$1" >"$work/validate" 2>&1 || true
    [ ! -s "$work/validate" ] || fail "$1: $(cat "$work/validate")"
}

desktop_key() {
    sed -n "s/^$2=//p" "$1"
}

check_desktop() {
    need desktop-file-validate desktop-file-utils
    install_tree
    menu=$root$prefix/share/applications/$app_id.desktop
    autostart=$root$prefix/share/tellgate/autostart/tellgate.desktop
    for entry in "$menu" "$autostart"; do
        validate_desktop_file "$entry"
        # The settings files say the rest, so that an option here cannot hide the user's choice.
        [ "$(desktop_key "$entry" Exec)" = "tellgate" ] ||
            fail "$entry runs tellgate with options of its own"
        [ "$(desktop_key "$entry" Icon)" = tellgate ] || fail "$entry does not show the icon"
    done
    desktop_key "$menu" Categories | grep -q '\(^\|;\)Utility;' || fail "$menu is not in Utility"
    # Copied to ~/.config/autostart it must start the program, so nothing in it may switch it off.
    if grep -Eq '^(Hidden=true|X-GNOME-Autostart-enabled=false)' "$autostart"; then
        fail "$autostart is disabled in itself"
    fi
}

check_man() {
    need man man-db
    need groff groff-base
    install_tree
    page=$root$prefix/share/man/man1/tellgate.1.gz
    LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -l "$page" >"$work/page" 2>"$work/warnings" ||
        fail "man cannot format the page: $(cat "$work/warnings")"
    [ ! -s "$work/warnings" ] || fail "man --warnings: $(cat "$work/warnings")"

    # The page keeps up with the program: every option and command that the help lists is named in
    # it (looked for in the source, where no line break can split a name).
    binary=$root$prefix/bin/tellgate
    {
        "$binary" --help | sed -n 's/^  \(--[a-z-]*\).*/\1/p; s/^  \([a-z][a-z-]*\) .*/\1/p'
        "$binary" sim --help | sed -n 's/^  \([a-z][a-z-]*\) .*/sim \1/p'
        "$binary" sim press --help | sed -n 's/^  \(--[a-z-]*\).*/\1/p'
    } | sort -u >"$work/words"
    if ! grep -qx -- --sim-trace "$work/words" || ! grep -qx 'sim lamp' "$work/words"; then
        fail "the options were not found in tellgate --help: $(cat "$work/words")"
    fi
    gzip -dc "$page" | sed 's/\\-/-/g' >"$work/source"
    while read -r word; do
        grep -qF -- "$word" "$work/source" || fail "the man page does not describe '$word'"
    done <"$work/words"
}

check_unit() {
    need systemd-analyze systemd
    install_tree
    unit=$root$prefix/lib/systemd/user/tellgate.service
    exec_start=$(sed -n 's/^ExecStart=//p' "$unit")
    [ "$exec_start" = "$prefix/bin/tellgate --headless" ] ||
        fail "ExecStart=$exec_start does not run the installed binary headless"

    # The unit names the binary where it will be, which here is under DESTDIR; systemd-analyze
    # checks that it exists, so a copy names it there. Documentation= is checked with man.
    mkdir -p "$work/units" "$work/runtime"
    chmod 700 "$work/runtime"
    sed "s|^ExecStart=$prefix/|ExecStart=$root$prefix/|" "$unit" >"$work/units/tellgate.service"
    XDG_RUNTIME_DIR=$work/runtime MANPATH=$root$prefix/share/man \
        systemd-analyze verify --user "$work/units/tellgate.service" >"$work/verify" 2>&1 ||
        fail "systemd-analyze verify: $(cat "$work/verify")"
    # It reports unknown keys and bad values without failing.
    [ ! -s "$work/verify" ] || fail "systemd-analyze verify: $(cat "$work/verify")"
}

# The package's files as paths from /, without the folders.
deb_files() {
    dpkg-deb -c "$1" | awk '$1 !~ /^d/ { print $6 }' | sed 's|^\./|/|'
}

# Builds the package into $work/deb and names it in $deb.
build_deb() {
    need cpack cmake
    need dpkg-deb dpkg
    need dpkg-shlibdeps dpkg-dev
    need file file
    (cd "$work" && cpack --config "$build/CPackConfig.cmake" -B "$work/deb") >"$work/cpack.log" 2>&1 ||
        fail "cpack failed: $(cat "$work/cpack.log")"
    set -- "$work"/deb/tellgate_*.deb
    [ -f "$1" ] || fail "cpack made no tellgate_*.deb: $(ls "$work/deb")"
    deb=$1
}

# Whether a gzip file was written with -n: no file name and no time stamp in its header, so that
# builds repeat byte for byte.
gzip_without_name() {
    header=$(od -An -tu1 -N8 "$1" | tr -s ' ')
    # Bytes 4 (flags: 8 is a stored name) and 5-8 (time stamp).
    [ "$(echo "$header" | cut -d' ' -f5-9)" = "0 0 0 0 0" ]
}

check_deb() {
    build_deb

    expected_files | sed 's|^|/usr/|' >"$work/expected"
    deb_files "$deb" >"$work/packed"
    same_lines "$work/expected" "$work/packed" "the package's files differ (- expected, + packed)"

    [ "$(dpkg-deb -f "$deb" Package)" = tellgate ] || fail "the package is not named tellgate"
    [ "$(dpkg-deb -f "$deb" Version)" = "$(project_version)" ] || fail "the version is not the project's"
    [ "$(dpkg-deb -f "$deb" Section)" = utils ] || fail "the section is not utils"
    [ -n "$(dpkg-deb -f "$deb" Maintainer)" ] || fail "the package has no maintainer"
    [ -n "$(dpkg-deb -f "$deb" Description)" ] || fail "the package has no description"
    # dpkg-shlibdeps ran: the libraries the binary links are declared.
    depends=$(dpkg-deb -f "$deb" Depends)
    for library in libc6 libstdc++6; do
        echo "$depends" | grep -q "\(^\|, \)$library (" || fail "Depends lacks $library: $depends"
    done
    if grep -q '^TELLGATE_GUI:BOOL=ON' "$build/CMakeCache.txt"; then
        echo "$depends" | grep -q "\(^\|, \)qt6-qpa-plugins\($\|,\)" ||
            fail "Depends lacks qt6-qpa-plugins: $depends"
    fi

    # The unit inside names the packaged binary, not the one of the build's own prefix.
    mkdir "$work/unpacked"
    dpkg-deb -x "$deb" "$work/unpacked"
    grep -qx 'ExecStart=/usr/bin/tellgate --headless' \
        "$work/unpacked/usr/lib/systemd/user/tellgate.service" ||
        fail "the packaged unit does not run /usr/bin/tellgate"
    dpkg-deb -e "$deb" "$work/control"
    [ -x "$work/control/postinst" ] || fail "the package has no executable postinst"
    sh -n "$work/control/postinst" || fail "the postinst is no valid shell script"
    # Installing switches no access on: the postinst touches udev only for a rule switched on.
    grep -q '^rule=/etc/udev/rules.d/60-tellgate-uinput.rules$' "$work/control/postinst" ||
        fail "the postinst re-applies udev rules without the uinput rule switched on"

    # The packaged programs hold no path of the build or the source tree: they find their files
    # from where they are, so the package works wherever it is unpacked.
    for program in "$work/unpacked/usr/bin/tellgate" "$work/unpacked/usr/libexec/tellgate/"*; do
        [ -f "$program" ] || continue
        if [ -n "${TELLGATE_SANITIZED:-}" ]; then
            echo "not checked in a sanitized build: $program names no path of the trees"
            continue
        fi
        if strings "$program" | grep -F -e "$build" -e "$source" >"$work/paths"; then
            fail "$program names the build or source tree: $(cat "$work/paths")"
        fi
    done
    installed_finds_its_files "$work/unpacked" /usr

    # The changelog is Debian's, of this version, compressed as Debian does.
    doc=$work/unpacked/usr/share/doc/tellgate
    gzip_without_name "$doc/changelog.gz" || fail "changelog.gz keeps a name or time stamp"
    gzip -dc "$doc/changelog.gz" >"$work/changelog"
    changelog_version=$(dpkg-parsechangelog -l "$work/changelog" -S Version) ||
        fail "dpkg-parsechangelog cannot read the changelog"
    [ "$changelog_version" = "$(project_version)" ] ||
        fail "the changelog's newest version is $changelog_version"
    head -n 1 "$doc/copyright" |
        grep -qx 'Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/' ||
        fail "the copyright file is not in the machine-readable format"
}

# AppStream's own validator, offline; the metainfo names the installed menu entry and a screenshot
# that the source tree holds too.
check_appstream() {
    need appstreamcli appstream
    install_tree
    metainfo=$root$prefix/share/metainfo/$app_id.metainfo.xml
    appstreamcli validate --no-net --explain "$metainfo" >"$work/validate" 2>&1 ||
        fail "appstreamcli validate: $(cat "$work/validate")"
    grep -q "<id>$app_id</id>" "$metainfo" || fail "the metainfo's id is not $app_id"
    grep -q "<launchable type=\"desktop-id\">$app_id.desktop</launchable>" "$metainfo" ||
        fail "the metainfo does not launch $app_id.desktop"
    url=$(sed -n 's|.*<image[^>]*>\(https://[^<]*\)</image>.*|\1|p' "$metainfo")
    [ -n "$url" ] || fail "the metainfo has no screenshot at an https address"
    [ -f "$source/data/screenshots/${url##*/}" ] || fail "data/screenshots lacks ${url##*/}"
}

# lintian's errors and warnings are faults; what it says at info level is printed.
check_lintian() {
    need lintian lintian
    build_deb
    if ! lintian --fail-on error,warning -i -I --show-overrides "$deb" >"$work/lintian" 2>&1; then
        grep -E '^[EW]: ' "$work/lintian" >"$work/faults" || cp "$work/lintian" "$work/faults"
        fail "lintian: $(cat "$work/faults")"
    fi
    grep -E '^[IPX]: ' "$work/lintian" || true
}

case $check in
    install | desktop | man | unit | deb | appstream | lintian) "check_$check" ;;
    *) fail "no check '$check'" ;;
esac
echo "ok: $check"
