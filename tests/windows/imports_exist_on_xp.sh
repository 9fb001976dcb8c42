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
# KERNEL32, USER32, GDI32: each function's page in Microsoft's Win32 documentation
# (learn.microsoft.com, "Requirements"), whose minimum supported client is Windows 2000
# Professional or Windows XP, but for SetDllDirectoryW: "Windows XP with SP1".
# COMCTL32: InitCommonControls's page gives "Windows Vista" as its minimum client, which its own
# remarks contradict ("Under Comctl32.dll version 5.x, only Windows 95 classes ... can be
# registered through InitCommonControls"), as the page "Common Control Versions" does: XP has
# ComCtl32.dll 5.82 and 6.0, and an element given no version is in every version of the DLL.
# msvcrt: mingw-w64's list of the exports of msvcrt.dll (mingw-w64-crt/lib-common/
# msvcrt.def.in), grouped by the Windows whose own msvcrt.dll first had them: all of these are
# in its first group, "the original Microsoft Visual C++ 4.2 version", long before the group
# added in Windows Server 2003, "not available in 32-bit Windows XP".
declare -A xp_functions=(
    [kernel32.dll]="
        CloseHandle CreateFileMappingW CreateFileW CreateSemaphoreW DeleteCriticalSection
        EnterCriticalSection FormatMessageW FreeLibrary GetCurrentThreadId GetFileAttributesW
        GetFileSizeEx GetLastError GetModuleFileNameW GetModuleHandleA GetModuleHandleW
        GetProcAddress GetStartupInfoW GetSystemDirectoryW InitializeCriticalSection
        IsDBCSLeadByteEx LeaveCriticalSection LoadLibraryA LoadLibraryExW LoadLibraryW LocalFree
        MapViewOfFile MulDiv MultiByteToWideChar ReleaseSemaphore SetDllDirectoryW SetErrorMode
        SetLastError SetUnhandledExceptionFilter Sleep TlsAlloc TlsFree TlsGetValue TlsSetValue
        UnmapViewOfFile VirtualProtect VirtualQuery WaitForSingleObject WideCharToMultiByte"
    [user32.dll]="
        AdjustWindowRectEx CreateWindowExW DefWindowProcW DestroyWindow DispatchMessageW
        DrawTextW EndDialog EnumThreadWindows GetAncestor GetClassInfoExW GetClassNameW GetDC
        GetDlgItem GetFocus GetMessageW GetSysColor GetSystemMetrics GetWindow GetWindowLongW
        GetWindowTextLengthW GetWindowTextW IsChild IsDialogMessageW IsWindowVisible LoadCursorW
        LoadImageW MessageBoxW PostQuitMessage RedrawWindow RegisterClassExW ReleaseDC
        SendMessageW SetFocus SetWindowLongW SetWindowPos SetWindowTextW ShowWindow
        TranslateMessage UpdateWindow"
    [gdi32.dll]="
        CreateFontW DeleteObject GetCharWidthW GetDeviceCaps GetTextMetricsW SelectObject
        SetTextColor"
    [comctl32.dll]="InitCommonControls"
    [msvcrt.dll]="
        __mb_cur_max __p__commode __p__fmode __p__wcmdln __set_app_type __setusermatherr
        __wgetmainargs __winitenv _amsg_exit _cexit _close _errno _exit _initterm _iob _lock
        _onexit _read _unlock abort atoi calloc exit fflush fprintf fputc fputs free fwrite
        localeconv malloc memchr memcmp memcpy memmove memset realloc setlocale signal strchr
        strcmp strerror strlen strncmp vfprintf wcscmp wcslen"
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
    foreign=' '
    while read -r dll function; do
        table=${xp_functions[${dll,,}]-}
        if [[ -z ${xp_functions[${dll,,}]+set} ]]; then
            [[ $foreign == *" $dll "* ]] ||
                fail "$name imports from $dll, which is not one of Windows XP's own DLLs here"
            foreign+="$dll "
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
