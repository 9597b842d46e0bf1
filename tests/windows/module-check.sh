#!/usr/bin/env bash
# The Windows VST3 module as Windows loads it, read from its file with objdump: the entry
# points hosts call, and DLLs that every Windows has and nothing else (the C++ runtime, GCC's
# and the libraries are linked in).
#
# usage: module-check.sh BUNDLE
set -u
set -o pipefail
[ $# -eq 1 ] || { echo "usage: $0 BUNDLE" >&2; exit 2; }
BUNDLE=$1
MODULE="$BUNDLE/Contents/x86_64-win/$(basename "$BUNDLE")"
source "$(dirname "$0")/common.sh"

# System DLLs of every 64-bit Windows since 7 (msvcrt.dll is the system's C runtime).
system="ADVAPI32 COMDLG32 CRYPT32 D2D1 DWRITE DXGI GDI32 IMM32 KERNEL32 MSVCRT OLE32 OLEAUT32 OPENGL32 RPCRT4
        SHELL32 SHLWAPI USER32 UUID VERSION WININET WINMM WS2_32 WSOCK32"

check "the module is there: $MODULE" test -f "$MODULE"
dump=$(x86_64-w64-mingw32-objdump -p "$MODULE") || { echo "FAIL  objdump cannot read it"; exit 1; }
echo "size: $(stat -c %s "$MODULE") bytes"
check "a 64-bit DLL" grep -q 'pei-x86-64' <<<"$(x86_64-w64-mingw32-objdump -f "$MODULE")"

exports=$(awk '/\[Ordinal\/Name Pointer\] Table/ { on = 1; next } on && /^[[:space:]]*\[/ { print $NF; next } { on = 0 }' <<<"$dump")
echo "exports: $(tr '\n' ' ' <<<"$exports")"
check "exports GetPluginFactory, InitDll and ExitDll, and nothing else" \
    test "$(sort <<<"$exports" | tr '\n' ' ')" = "ExitDll GetPluginFactory InitDll "

imports=$(awk '/DLL Name:/ { print $3 }' <<<"$dump" | sort -u)
echo "imports: $(tr '\n' ' ' <<<"$imports")"
check "imports some DLLs" test -n "$imports"
for dll in $imports; do
    name=$(tr '[:lower:]' '[:upper:]' <<<"${dll%.*}")
    check "$dll is a DLL of Windows itself" grep -qw "$name" <<<"$system"
done

finish
