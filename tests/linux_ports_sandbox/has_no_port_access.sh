#!/usr/bin/env bash
# The sandboxed hardware library runs on the machine that builds: it must hold no in or out
# instruction and no call that asks for the I/O privilege.
#   has_no_port_access.sh LIBRARY
# Fails when the library is missing or a tool fails, not only when one of them is found.
set -euo pipefail
library=${1:?usage: has_no_port_access.sh LIBRARY}
[[ -f $library ]] || { echo "has_no_port_access.sh: no library at $library" >&2; exit 1; }

disassembly=$(objdump -d --no-show-raw-insn "$library")
undefined=$(nm -D --undefined-only "$library")
# Output that lacks what every such library has means the tool read something else.
grep -q '<InitializeWinIo>:' <<<"$disassembly" ||
    { echo "has_no_port_access.sh: no InitializeWinIo in the disassembly" >&2; exit 1; }
grep -qw 'open' <<<"$undefined" ||
    { echo "has_no_port_access.sh: no call of open among the undefined symbols" >&2; exit 1; }

status=0
if grep -E '[[:space:]](in|out|ins|outs)[bwl]?[[:space:]]' <<<"$disassembly"; then
    echo "has_no_port_access.sh: $library holds I/O instructions" >&2
    status=1
fi
if grep -E 'ioperm|iopl' <<<"$undefined"; then
    echo "has_no_port_access.sh: $library asks for the I/O privilege" >&2
    status=1
fi
exit "$status"
