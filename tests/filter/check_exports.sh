#!/usr/bin/env bash
# Checks the filter library's interface as a host loader sees it: exactly the
# 21 entry points exported, the aliases at the same addresses, and nothing
# needed but the three host libraries and the C library (no C++ runtime).
set -euo pipefail
lib=$1
fail() { echo "FAIL: $*"; exit 1; }

expected="SODummy VwAllocProc VwDoSpecial VwFreeProc VwGetData VwGetInfo VwGetRtns
VwGetSectionData VwLocalDown VwLocalUp VwSetData VwSetSectionData VwSetSoRtn VwSetUser
VwStreamClose VwStreamOpen VwStreamRead VwStreamReadRecord VwStreamSection VwStreamSeek
VwStreamTell"
got=$(nm -D --defined-only "$lib" | awk '{print $3}' | sort | tr '\n' ' ' | sed 's/ $//')
want=$(echo $expected | tr ' ' '\n' | sort | tr '\n' ' ' | sed 's/ $//')
[ "$got" = "$want" ] || fail "exports differ: got [$got]"

addr() { nm -D --defined-only "$lib" | awk -v n="$1" '$3 == n {print $1}'; }
for alias in VwStreamReadRecord VwGetSectionData VwSetSectionData; do
  [ "$(addr $alias)" = "$(addr SODummy)" ] || fail "$alias is not SODummy"
done
[ "$(addr VwStreamTell)" = "$(addr VwDoSpecial)" ] || fail "VwStreamTell is not VwDoSpecial"

needed=$(readelf -d "$lib" | awk '/NEEDED/ {gsub(/[\[\]]/, "", $5); print $5}' | sort | tr '\n' ' ')
[ "$needed" = "libc.so.6 libqzrfut.so libqzrut.so libvozere.so " ] || fail "NEEDED: $needed"

# The stack-protection failure handler is the filter's own.
if nm -D --undefined-only "$lib" | grep -q '__stack_chk_fail'; then
  fail "__stack_chk_fail is imported, not the filter's own"
fi
# No empty RUNPATH entry: the loader would search the current directory.
runpath=$(readelf -d "$lib" | sed -n 's/.*(RUNPATH).*\[\(.*\)\]/\1/p')
case ":$runpath:" in
  *::*) [ -z "$runpath" ] || fail "RUNPATH [$runpath] has an empty entry" ;;
esac
echo "exports ok"
