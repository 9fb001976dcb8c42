# Compares the port table of every path with root-direct's, as the guest printed them
# (port_table.cpp), and what QEMU's parallel ports handed on for each path's strobes.
#   awk -v tables="378:PATH PATH ...;278:PATH ..." -f compare_port_tables.awk FILE...
# The files hold the guests' consoles and, for each port, one line "HANDED <BASE> <hex byte>..."
# made from the file QEMU wrote. A path gives what root-direct gives, but where the README's
# table says otherwise:
# - with ppdev only (lp-user, root-lockdown), a status write and a port outside the registers
#   are refused: false, with a reason;
# - through ppdev, a control read shows bits 0-3 and 5 as root's does, and bits 4, 6 and 7 as 0;
# - the simulated PC says "not modelled" where it has nothing like the emulated port.
# Each difference prints a line "DIFFERENCE ..." that names the operation, the path and both
# results; the exit status is 1 when there is any.

function bit(value, n) { return int(value / 2 ^ n) % 2 }

function byteOf(text,    digits) {
    digits = "0123456789ABCDEF"
    if (text !~ /^[0-9A-F][0-9A-F]$/)
        return -1
    return (index(digits, substr(text, 1, 1)) - 1) * 16 + index(digits, substr(text, 2, 1)) - 1
}

function ppdevOnly(path) { return path == "lp-user" || path == "root-lockdown" }
function throughPpdev(path) { return ppdevOnly(path) || path == "root-ppdev-devport" }

function accepted(path, kind, reference, got,    r, g, n) {
    if (got == reference)
        return 1
    if (ppdevOnly(path) && kind ~ /^(status-write|outside-)/ && got ~ /^false \(.+\)$/)
        return 1
    if (throughPpdev(path) && kind == "control-read") {
        r = byteOf(reference)
        g = byteOf(got)
        if (r < 0 || g < 0)
            return 0
        for (n = 0; n < 8; ++n) {
            if ((n == 4 || n == 6 || n == 7) ? bit(g, n) != 0 : bit(g, n) != bit(r, n))
                return 0
        }
        return 1
    }
    return path == "simulated-pc" && got == "not modelled"
}

function differ(text) {
    print "DIFFERENCE " text
    ++differences
}

/^TABLE / {
    line = $0
    sub(/\r$/, "", line)
    split(line, words, " ")
    base = words[2]
    path = words[3]
    n = words[4]
    head = "TABLE " base " " path " " n " "
    rest = substr(line, length(head) + 1)
    kind[base, n] = substr(rest, 1, index(rest, " ") - 1)
    rest = substr(rest, index(rest, " ") + 1)
    split_at = index(rest, ": ")
    call[base, n] = substr(rest, 1, split_at - 1)
    result[base, path, n] = substr(rest, split_at + 2)
    if (path == "root-direct" && n + 0 > rows[base])
        rows[base] = n + 0
    next
}

/^HANDED / {
    # Frames: STX, the path's name, US, the bytes strobed during its table, ETX.
    base = $2
    for (i = 3; i <= NF; ++i) {
        if ($i == "02") {
            name = ""
            bytes = ""
            inName = 1
        } else if ($i == "1F" && inName) {
            inName = 0
        } else if ($i == "03" && name != "") {
            handed[base, name] = bytes
            name = ""
        } else if (inName) {
            name = name sprintf("%c", byteOf($i))
        } else if (name != "") {
            bytes = bytes (bytes == "" ? "" : " ") $i
        }
    }
    next
}

END {
    count = split(tables, entries, ";")
    for (e = 1; e <= count; ++e) {
        base = substr(entries[e], 1, index(entries[e], ":") - 1)
        pathCount = split(substr(entries[e], index(entries[e], ":") + 1), paths, " ")
        if (!rows[base]) {
            differ("port " base ": root-direct printed no table")
            continue
        }
        if (!((base, "root-direct") in handed))
            differ("port " base ": QEMU's port handed on nothing from root-direct's table")
        for (p = 1; p <= pathCount; ++p) {
            path = paths[p]
            if (path == "root-direct")
                continue
            for (n = 0; n <= rows[base]; ++n) {
                what = "port " base ", operation " n " " call[base, n] ", path " path ": "
                if (!((base, path, n) in result))
                    differ(what "no result (root-direct gives " result[base, "root-direct", n] ")")
                else if (!accepted(path, kind[base, n], result[base, "root-direct", n],
                                   result[base, path, n]))
                    differ(what "root-direct gives " result[base, "root-direct", n] ", " path \
                           " gives " result[base, path, n])
            }
            if (path != "simulated-pc" && handed[base, path] != handed[base, "root-direct"])
                differ("port " base ", the bytes strobed during the table, path " path \
                       ": QEMU's port handed on \"" handed[base, "root-direct"] \
                       "\" for root-direct, \"" handed[base, path] "\" for " path)
        }
        print "port " base ": " pathCount " paths, " rows[base] " operations each, compared"
    }
    exit differences > 0
}
