#!/usr/bin/env bash
# Every program and DLL in the zip starts on Windows XP SP3: its PE header asks for no later
# Windows (subsystem version 5.01, OS version 5.1 or earlier), it imports only DLLs that XP has,
# and from them only functions that XP SP3 has: those of the table below. Windows refuses to
# start a program that imports a function its DLL lacks ("The procedure entry point ... could
# not be located"), so a function missing from the table fails the test, by name. A newer
# function is taken through GetProcAddress, with a fallback where it is missing; one that XP
# does have goes into the table, with where that is documented.
#   imports_exist_on_xp.sh ZIP OBJDUMP
set -euo pipefail
if (($# != 2)); then
    echo "usage: imports_exist_on_xp.sh ZIP OBJDUMP" >&2
    exit 2
fi
zip=$1 objdump=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
unzip -q "$zip" -d "$work"

failed=0
fail() {
    echo "FAILED: $*" >&2
    failed=1
}

# The functions XP SP3 has, of those our programs and DLLs import, by DLL (in lower case).
# KERNEL32, USER32, GDI32, COMCTL32: each function's page in Microsoft's Win32 documentation
# (learn.microsoft.com, "Requirements"), whose minimum supported client is Windows 2000
# Professional or Windows XP unless a later XP service pack is named here.
# msvcrt: mingw-w64's list of the exports of msvcrt.dll (mingw-w64-crt/lib-common/
# msvcrt.def.in), grouped by the Windows whose own msvcrt.dll first had them: the groups up to
# and including Windows XP's, before the one added in Windows Server 2003 "not available in
# 32-bit Windows XP".
declare -A xp_functions=(
    [kernel32.dll]="
        CloseHandle CreateFileMappingW CreateFileW CreateSemaphoreW DeleteCriticalSection
        EnterCriticalSection FormatMessageW FreeLibrary GetCurrentThreadId GetFileAttributesW
        GetFileSizeEx GetLastError GetModuleFileNameW GetModuleHandleA GetModuleHandleW
        GetProcAddress GetStartupInfoA GetSystemDirectoryW InitializeCriticalSection
        IsDBCSLeadByteEx LeaveCriticalSection LoadLibraryA LoadLibraryExW LoadLibraryW LocalFree
        MapViewOfFile MultiByteToWideChar ReleaseSemaphore SetErrorMode SetLastError
        SetUnhandledExceptionFilter Sleep TlsAlloc TlsFree TlsGetValue TlsSetValue
        UnmapViewOfFile VirtualProtect VirtualQuery WaitForSingleObject WideCharToMultiByte
        SetDllDirectoryW" # Windows XP with SP1
    [msvcrt.dll]="
        __getmainargs __initenv __mb_cur_max __p__acmdln __p__commode __p__fmode
        __set_app_type __setusermatherr _amsg_exit _cexit _close _errno _exit _initterm _iob
        _lock _onexit _read _unlock abort atoi calloc exit fflush fprintf fputc fputs free
        fwrite localeconv malloc memchr memcmp memcpy memmove memset realloc setlocale signal
        strchr strcmp strerror strlen strncmp vfprintf wcslen"
)

# The version fields of a PE header, as objdump prints them: "5.1".
header_version() {
    local major minor
    major=$(sed -n "s/^Major$2[[:space:]]*//p" <<<"$1")
    minor=$(sed -n "s/^Minor$2[[:space:]]*//p" <<<"$1")
    echo "$major.$minor"
}

checked=0
while IFS= read -r -d '' binary; do
    name=${binary#"$work"/*/}
    headers=$("$objdump" -p "$binary")
    checked=$((checked + 1))
    subsystem=$(header_version "$headers" SubsystemVersion)
    [[ $subsystem == 5.1 ]] || fail "$name asks for subsystem version $subsystem, not 5.01"
    os=$(header_version "$headers" OSystemVersion)
    if [[ ! $os =~ ^[0-9]+\.[0-9]+$ ]] || ((${os%.*} > 5 || (${os%.*} == 5 && ${os#*.} > 1))); then
        fail "$name asks for OS version $os, later than XP's 5.1"
    fi
    # Each import as "DLL FUNCTION", or "DLL #NUMBER" for one imported by number.
    while read -r dll function; do
        table=${xp_functions[${dll,,}]-}
        if [[ -z ${xp_functions[${dll,,}]+set} ]]; then
            fail "$name imports from $dll, which is not one of Windows XP's own DLLs here"
        elif [[ $function == '#'* ]]; then
            fail "$name imports function number ${function#'#'} from $dll: by name, it can be checked"
        elif [[ " ${table//[[:space:]]/ } " != *" $function "* ]]; then
            fail "$name imports $function from $dll, which is not among XP SP3's functions here"
        fi
    done < <(awk '
        /^[[:space:]]*DLL Name:/ { dll = $3; next }
        /^[[:space:]]*$/ { dll = "" }
        dll != "" && $1 ~ /^[0-9a-f]+$/ && NF >= 3 {
            print dll, ($3 == "<none>" ? "#" $2 : $3)
        }' <<<"$headers")
done < <(find "$work" -type f \( -iname '*.exe' -o -iname '*.dll' \) -print0)

((checked > 0)) || fail "the zip holds no program or DLL"
((failed == 0)) && echo "ok: the $checked programs and DLLs of $(basename "$zip") ask for Windows XP at most and import only what XP SP3 has"
exit "$failed"
