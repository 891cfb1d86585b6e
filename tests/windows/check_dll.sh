#!/usr/bin/env bash
# Checks tiffjfif.dll as a Windows loader sees it, from objdump -p:
#   - the export table holds exactly the 21 entry points, the four second
#     names at the address of the routine they name;
#   - the imports are the three host DLLs (only the five host functions) and
#     Windows system DLLs, no C++ runtime, libgcc, threads or
#     stack-protector DLL; the process heap's functions are among them;
#   - ASLR (dynamic base, high-entropy) and DEP (NX compatible) are on;
#   - every exported routine has unwind data (.pdata), so that a longjmp
#     from the host's SOFail can unwind through the filter's frames.
#   check_dll.sh OBJDUMP DLL
set -euo pipefail
objdump=$1 dll=$2
fail() { echo "FAIL: $*"; exit 1; }
dump=$("$objdump" -p "$dll")

# Export names, and the address of each: "[ i] name" lines list names by
# ordinal index, "[ i] +base[ n] RVA Export RVA" lines the addresses.
names=$(awk '/\[Ordinal\/Name Pointer\] Table/ {on=1; next} on && /^[ \t]*\[/ {print $3} on && /^$/ {on=0}' <<<"$dump")
want="SODummy VwAllocProc VwDoSpecial VwFreeProc VwGetData VwGetInfo VwGetRtns VwGetSectionData
VwLocalDown VwLocalUp VwSetData VwSetSectionData VwSetSoRtn VwSetUser VwStreamClose VwStreamOpen
VwStreamRead VwStreamReadRecord VwStreamSection VwStreamSeek VwStreamTell"
[ "$(sort <<<"$names" | xargs)" = "$(xargs -n1 <<<"$want" | sort | xargs)" ] ||
  fail "exports differ: $(xargs <<<"$names")"
rva() {
  local i
  i=$(awk -v n="$1" '/\[Ordinal\/Name Pointer\] Table/ {on=1; next}
        on && $3 == n {gsub(/[\[\]]/, "", $2); print $2; exit}' <<<"$dump")
  awk -v i="$i" '/^Export Address Table -- Ordinal Base/ {on=1; next}
        on && $1 == "[" && $2 == i "]" {print $5; exit}
        on && $1 == "[" i "]" {print $4; exit}' <<<"$dump"
}
[ -n "$(rva SODummy)" ] || fail "no address for SODummy"
for alias in VwStreamReadRecord VwGetSectionData VwSetSectionData; do
  [ "$(rva $alias)" = "$(rva SODummy)" ] || fail "$alias is not at SODummy's address"
done
[ "$(rva VwStreamTell)" = "$(rva VwDoSpecial)" ] || fail "VwStreamTell is not at VwDoSpecial's address"

# Imports.
dlls=$(awk '/DLL Name:/ {print tolower($3)}' <<<"$dump" | sort | xargs)
[ "$dlls" = "kernel32.dll msvcrt.dll qzrfut.dll qzrut.dll vozere.dll" ] || fail "imported DLLs: $dlls"
host=$(awk '/DLL Name:/ {d=tolower($3); next} /^$/ {d=""} d ~ /^(qzrut|qzrfut|vozere)\.dll$/ && NF == 3 {print $3}' <<<"$dump" | sort | xargs)
[ "$host" = "UTGetGlobalOption UTGetGlobalOptionSet UTGetOption Win32VGetUseNewSBOHandler XMPSPutDocPropsImp" ] ||
  fail "host functions imported: $host"

# Memory comes from the process heap: the allocation module's HeapAlloc,
# HeapReAlloc and HeapFree on GetProcessHeap(). (The C runtime's start-up
# code still imports malloc and free of its own.)
heap=$(awk '/DLL Name:/ {d=tolower($3); next} /^$/ {d=""}
        d == "kernel32.dll" && NF == 3 && $3 ~ /^(GetProcessHeap|HeapAlloc|HeapReAlloc|HeapFree)$/ {print $3}' <<<"$dump" | sort | xargs)
[ "$heap" = "GetProcessHeap HeapAlloc HeapFree HeapReAlloc" ] || fail "process heap functions imported: $heap"

# DllCharacteristics: 0x20 high-entropy VA, 0x40 dynamic base, 0x100 NX.
chars=$(awk '/^DllCharacteristics/ {print $2}' <<<"$dump")
(( (0x$chars & 0x160) == 0x160 )) || fail "DllCharacteristics $chars lacks ASLR or DEP"

# Unwind data: each exported routine lies inside a .pdata function range.
base=$(awk '/^ImageBase/ {print $2}' <<<"$dump")
ranges=$(awk '/^The Function Table/ {on=1; next} on && NF == 4 && $2 ~ /^[0-9a-f]+$/ {print $2, $3} on && /^$/ {on=0}' <<<"$dump")
[ -n "$ranges" ] || fail "no .pdata function table"
for name in $want; do
  at=$(( 0x$base + 0x$(rva "$name") ))
  covered=0
  while read -r lo hi; do
    if (( at >= 0x$lo && at < 0x$hi )); then covered=1; break; fi
  done <<<"$ranges"
  [ $covered -eq 1 ] || fail "$name has no unwind data"
done
echo "dll tables ok"
