#!/bin/sh
# Checks that each binary carries the hardening of Debian's release builds, as readelf shows it:
# PIE, full RELRO, the stack protector, _FORTIFY_SOURCE and (on x86) the CET marks IBT and SHSTK.
#
#   check_hardening.sh [--no-fortify] [--objects DIR COMPILER] BINARY...
#
# --no-fortify leaves out the fortify check, for builds where it cannot work (no optimisation, a
# sanitizer). The linker marks a binary for CET only when every object in it is marked; where the C
# library's own start files (crti.o) are not (Debian 12), no binary can be, and --objects then checks
# that each object file under DIR, the program's own, is marked. COMPILER finds crti.o. Exits 0 when
# every binary has everything, 77 without readelf, 1 otherwise.
set -eu

fortify=yes
objects=
compiler=
if [ "${1:-}" = --no-fortify ]; then
    fortify=no
    shift
fi
if [ "${1:-}" = --objects ]; then
    objects=$2
    compiler=$3
    shift 3
fi

cet_marked() {
    readelf -nW "$1" 2>/dev/null | grep -Eq 'x86 feature:.*IBT' &&
        readelf -nW "$1" 2>/dev/null | grep -Eq 'x86 feature:.*SHSTK'
}

# Whether the binary's missing CET marks come from the C library alone; says so once.
cet_beyond_reach() {
    [ -n "$objects" ] || return 1
    crti=$("$compiler" -print-file-name=crti.o)
    if cet_marked "$crti"; then return 1; fi
    unmarked=$(find "$objects" -name '*.o' | while read -r object; do
        cet_marked "$object" || echo "$object"
    done)
    if [ -n "$unmarked" ]; then
        echo "FAIL: objects built without -fcf-protection:" $unmarked >&2
        return 1
    fi
    echo "NOTE: $crti has no CET marks, so no binary can have them; every object of ours has" >&2
    return 0
}
command -v readelf >/dev/null 2>&1 || {
    echo "SKIP: readelf is missing (Debian package binutils)" >&2
    exit 77
}

# The C library's calls that _FORTIFY_SOURCE turns into __*_chk ones where they write into a
# buffer of a known size (the formatting and string-copying families, reads into memory).
fortified_buffer_calls='v?s?n?printf|v?fprintf|v?dprintf|v?syslog|str(n)?cpy|stpn?cpy|str(n)?cat'
fortified_buffer_calls="$fortified_buffer_calls|read|pread(64)?|recv(from)?|fgets|fread|getcwd"
fortified_buffer_calls="$fortified_buffer_calls|readlink(at)?|realpath|confstr|gethostname"

status=0
for binary in "$@"; do
    fault() {
        echo "FAIL: $binary: $*" >&2
        status=1
    }
    [ -f "$binary" ] || {
        fault "missing"
        continue
    }
    header=$(readelf -hW "$binary")
    echo "$header" | grep -Eq 'Type:[[:space:]]+DYN' ||
        fault "not PIE (its ELF type is not DYN)"
    readelf -lW "$binary" | grep -q 'GNU_RELRO' ||
        fault "no RELRO (no GNU_RELRO segment)"
    readelf -dW "$binary" | grep -Eq '\(BIND_NOW\)|\(FLAGS\).*BIND_NOW|\(FLAGS_1\).*[[:space:]]NOW' ||
        fault "no full RELRO (neither BIND_NOW nor FLAGS_1 NOW)"
    symbols=$(readelf --dyn-syms -W "$binary")
    echo "$symbols" | grep -q '__stack_chk_fail' ||
        fault "no stack protector (__stack_chk_fail is never called)"
    if [ "$fortify" = yes ] && ! echo "$symbols" | grep -Eq '[[:space:]]__[a-z0-9_]+_chk(@|$)'; then
        # A program that formats text (snprintf, fprintf) or reads into a buffer calls them as
        # __*_chk once fortified. One that only copies between std::strings (memcpy and kin, into
        # the heap, whose size the compiler cannot know) has nothing to fortify: the settings
        # parser's module is such a one.
        if echo "$symbols" | grep -Eq "[[:space:]]($fortified_buffer_calls)(@|$)"; then
            fault "no _FORTIFY_SOURCE (no __*_chk function is called)"
        else
            echo "NOTE: $binary calls no function that fortify guards in a buffer" >&2
        fi
    fi
    if echo "$header" | grep -q 'X86-64' && ! cet_marked "$binary" && ! cet_beyond_reach; then
        fault "no CET marks (x86 feature IBT and SHSTK in .note.gnu.property)"
    fi
done
exit $status
