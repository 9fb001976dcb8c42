// One table of port operations on a parallel port, run through a port library on one path:
//   port_table PATH BASE [LIBRARY]
// PATH names the way the library reaches the port, and this program sets it up where it can:
//   root-direct         root, with in/out: the reference every other path must give
//   root-ppdev-devport  root with the I/O privilege refused: ppdev, and /dev/port for the rest
//   root-devport        root with the I/O privilege and ppdev's requests refused: /dev/port only
//   root-lockdown       root on a kernel in lockdown (the guest boots one): ppdev only
//   lp-user             a member of lp (the guest drops to one): ppdev only
//   simulated-pc        the simulated PC, LIBRARY beside this program
// LIBRARY is WinIo.dll beside this program unless named. Each operation prints one line,
//   TABLE <BASE> <PATH> <n> <kind> <call>: <result>
// where result is the byte read, true for a write, or false with the library's reason; the host
// compares each path's lines with root-direct's (compare_port_tables.awk). The bytes strobed
// during the table are framed, STX PATH US ... ETX, so that the host can tell each path's share
// of what the emulated port handed on.
#include "deny_system_calls.h"
#include "winio.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <string>
#include <sys/syscall.h>
#include <unistd.h>
#include <vector>

namespace {

// Offsets from the base address: -1 and 3 are the ports just outside the registers.
constexpr int dataOffset = 0;
constexpr int statusOffset = 1;
constexpr int controlOffset = 2;
constexpr int belowOffset = -1;
constexpr int aboveOffset = 3;

// Control register bits: a printer idles with INIT and SELECT set; setting STROBE hands it the
// data byte; bit 5 turns the data lines to input.
constexpr int idle = 0x0C;
constexpr int strobe = 0x0D;
constexpr int dataInput = 0x20;

enum class Kind { write, read };

struct Operation {
    Kind kind;
    int offset;
    int value;      // for a write
    bool simulated; // the simulated PC models what this operation sees
};

// The simulated PC latches the data register and answers FF outside its registers, as the
// emulated port does; it has no direction, no printer on its status lines, and its control
// register reads back as written (the emulated one reads bits 6 and 7 as 1).
std::vector<Operation> table() {
    std::vector<Operation> operations;
    int control = idle;
    const auto write = [&](int offset, int value) {
        operations.push_back({Kind::write, offset, value, true});
        if (offset == controlOffset)
            control = value;
    };
    const auto read = [&](int offset) {
        const bool simulated = (offset == dataOffset && !(control & dataInput)) ||
                               offset == belowOffset || offset == aboveOffset;
        operations.push_back({Kind::read, offset, 0, simulated});
    };
    // INIT low puts the emulated printer's status in a known state, whatever ran before.
    write(controlOffset, 0x00);
    read(statusOffset);
    read(controlOffset);
    write(controlOffset, idle);
    read(statusOffset);
    read(controlOffset);
    for (int byte : {0x00, 0x55, 0xAA, 0xFF, 0x5A}) {
        write(dataOffset, byte);
        read(dataOffset);
    }
    // Bytes handed to the printer, with the status it answers at each step.
    for (int byte : {'T', 'a', 'b', '\n'}) {
        write(dataOffset, byte);
        write(controlOffset, strobe);
        read(statusOffset);
        write(controlOffset, idle);
        read(statusOffset);
    }
    // Every control bit alone beside the idle lines, then all and none.
    write(dataOffset, 0x5A);
    for (int value : {0x0D, 0x0E, 0x08, 0x04, 0x1C, 0x2C, 0x4C, 0x8C, 0xFF, 0x00, idle}) {
        write(controlOffset, value);
        read(controlOffset);
        read(dataOffset);
        read(statusOffset);
    }
    // The data lines to input and back, with a write while they are inputs.
    write(dataOffset, 0x55);
    write(controlOffset, idle | dataInput);
    read(dataOffset);
    read(controlOffset);
    write(dataOffset, 0xAA);
    read(dataOffset);
    write(controlOffset, idle);
    read(dataOffset);
    read(controlOffset);
    write(dataOffset, 0x55);
    read(dataOffset);
    write(controlOffset, strobe);
    write(controlOffset, idle);
    // The status register cannot be written, and the ports beside the registers are not theirs.
    write(statusOffset, 0x00);
    read(statusOffset);
    for (int offset : {belowOffset, aboveOffset}) {
        read(offset);
        write(offset, 0x00);
        read(offset);
    }
    read(dataOffset);
    return operations;
}

const char *kindOf(const Operation &operation) {
    static const char *const names[2][5] = {
        {"outside-write", "data-write", "status-write", "control-write", "outside-write"},
        {"outside-read", "data-read", "status-read", "control-read", "outside-read"}};
    return names[operation.kind == Kind::read][operation.offset + 1];
}

struct Library {
    InitializeWinIoFunction initialize = nullptr;
    GetPortValFunction get = nullptr;
    SetPortValFunction set = nullptr;
    GetWinIoReasonFunction reason = nullptr;
    ShutdownWinIoFunction shutdown = nullptr;
};

std::string reasonOf(const Library &library) {
    char text[1024] = {};
    library.reason(text, sizeof text);
    for (char &c : text)
        if (c == '\n')
            c = '|';
    return text;
}

std::string result(const Library &library, bool done, const std::string &value) {
    return done ? value : "false (" + reasonOf(library) + ")";
}

std::string hex(unsigned value, int width) {
    char text[16];
    std::snprintf(text, sizeof text, "%0*X", width, value);
    return text;
}

// A byte handed to the printer outside the table: data, strobe, idle.
void strobeByte(const Library &library, unsigned base, unsigned byte) {
    library.set(static_cast<uint16_t>(base), byte, 1);
    library.set(static_cast<uint16_t>(base + controlOffset), strobe, 1);
    library.set(static_cast<uint16_t>(base + controlOffset), idle, 1);
}

} // namespace

int main(int argc, char *argv[]) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: port_table PATH BASE [LIBRARY]\n");
        return 2;
    }
    const std::string path = argv[1];
    const unsigned base = static_cast<unsigned>(std::strtoul(argv[2], nullptr, 16));
    std::string library = argc > 3 ? argv[3] : "WinIo.dll";
    if (library.find('/') == std::string::npos) {
        char executable[4096] = {};
        if (readlink("/proc/self/exe", executable, sizeof executable - 1) > 0)
            library = std::string(executable, std::strrchr(executable, '/') + 1) + library;
    }
    const std::string prefix = "TABLE " + hex(base, 3) + " " + path + " ";

    bool confined = true;
    if (path == "root-ppdev-devport")
        confined = denySystemCalls({SYS_ioperm, SYS_iopl});
    else if (path == "root-devport")
        confined = denySystemCalls({SYS_ioperm, SYS_iopl, SYS_ioctl});
    if (!confined) {
        std::printf("%s0 start seccomp: false (%s)\n", prefix.c_str(), std::strerror(errno));
        return 1;
    }
    void *handle = dlopen(library.c_str(), RTLD_NOW | RTLD_LOCAL);
    Library calls;
    if (handle) {
        calls.initialize =
            reinterpret_cast<InitializeWinIoFunction>(dlsym(handle, "InitializeWinIo"));
        calls.get = reinterpret_cast<GetPortValFunction>(dlsym(handle, "GetPortVal"));
        calls.set = reinterpret_cast<SetPortValFunction>(dlsym(handle, "SetPortVal"));
        calls.reason = reinterpret_cast<GetWinIoReasonFunction>(dlsym(handle, "GetWinIoReason"));
        calls.shutdown = reinterpret_cast<ShutdownWinIoFunction>(dlsym(handle, "ShutdownWinIo"));
    }
    if (!calls.initialize || !calls.get || !calls.set || !calls.reason || !calls.shutdown) {
        std::printf("%s0 start dlopen(%s): false (%s)\n", prefix.c_str(), library.c_str(),
                    handle ? "a function is missing" : dlerror());
        return 1;
    }
    const bool started = calls.initialize() != 0;
    std::printf("%s0 start InitializeWinIo: %s\n", prefix.c_str(),
                result(calls, started, "true").c_str());
    std::fflush(stdout);
    if (!started)
        return 1;

    calls.set(static_cast<uint16_t>(base + controlOffset), idle, 1);
    strobeByte(calls, base, 0x02);
    for (char c : path)
        strobeByte(calls, base, static_cast<unsigned char>(c));
    strobeByte(calls, base, 0x1F);
    int number = 0;
    for (const Operation &operation : table()) {
        const auto port = static_cast<uint16_t>(static_cast<int>(base) + operation.offset);
        std::string call;
        std::string outcome;
        if (operation.kind == Kind::write) {
            call = "SetPortVal(" + hex(port, 3) + ", " + hex(operation.value, 2) + ")";
            outcome = result(calls, calls.set(port, static_cast<uint32_t>(operation.value), 1) != 0,
                             "true");
        } else {
            call = "GetPortVal(" + hex(port, 3) + ")";
            uint32_t value = 0;
            const bool done = calls.get(port, &value, 1) != 0;
            outcome = result(calls, done, hex(value, 2));
        }
        if (path == "simulated-pc" && !operation.simulated)
            outcome = "not modelled";
        std::printf("%s%d %s %s: %s\n", prefix.c_str(), ++number, kindOf(operation), call.c_str(),
                    outcome.c_str());
        std::fflush(stdout);
    }
    strobeByte(calls, base, 0x03);
    calls.shutdown();
    return 0;
}
