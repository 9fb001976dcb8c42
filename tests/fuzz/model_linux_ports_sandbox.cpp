// The hardware library in its sandboxed build, as root without the I/O privilege would have it:
// <root>/dev/port is a plain file of 64 KiB (the byte at offset n stands for port n), and one
// parallel port, parport0, is a plain file of three bytes (its data, status and control
// registers), with its base address and its holder in the files the kernel keeps them in.
// Its registers go through ppdev (the sandbox's), claimed for each call: a call fails while
// another program holds the port, and its status register is written through /dev/port,
// unless the port has no I/O address; every other port reads and writes its byte of
// dev/port. Between calls another program may take the port or let it go, and the base
// address the next start finds may change (378, 278, 3BC, or 0 for a port without an I/O
// address, which is reached at 0-2 through ppdev only). Byte access only, nothing before
// InitializeWinIo or after ShutdownWinIo.
#include "port_library_model.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

const std::string root = SANDBOX_ROOT;
const std::string devPort = root + "/dev/port";
const std::string parallelPort = root + "/dev/parport0";
const std::string parportFolder = root + "/proc/sys/dev/parport/parport0";

constexpr std::uint8_t dataInputBit = 0x20;
constexpr std::uint8_t controlLines = 0x0F;

bool started = false;
std::array<std::uint8_t, 0x10000> ports{};
std::array<std::uint8_t, 3> registers{};
bool heldByAnother = false;
unsigned nextBase = 0x378; // what base-addr says, for the next start
unsigned base = 0x378;     // what the last start found
bool freshDevice = true;   // opened by the start, not yet claimed
std::uint8_t direction = 0;

[[noreturn]] void refuse(const std::string &why) {
    std::fprintf(stderr, "fuzz_linux_ports_sandbox: %s\n", why.c_str());
    std::exit(1);
}

// The sandbox must hold plain files only: a device or a link there could reach real ports.
void checkSandbox() {
    for (int number = 0; number < 16; ++number) {
        struct stat entry = {};
        const std::string path = root + "/dev/parport" + std::to_string(number);
        if (lstat(path.c_str(), &entry) == 0 && !S_ISREG(entry.st_mode))
            refuse(path + " is not a plain file; the sandbox must not reach a real port");
    }
    struct stat entry = {};
    if (lstat(devPort.c_str(), &entry) == 0 && !S_ISREG(entry.st_mode))
        refuse(devPort + " is not a plain file; the sandbox must not reach a real port");
}

void write(const std::string &path, const void *data, std::size_t size) {
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0 || ::write(fd, data, size) != static_cast<ssize_t>(size))
        refuse("cannot write " + path);
    close(fd);
}

void write(const std::string &path, const std::string &text) {
    write(path, text.data(), text.size());
}

template <std::size_t size> std::array<std::uint8_t, size> contents(const std::string &path) {
    std::array<std::uint8_t, size> bytes{};
    const int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0 || pread(fd, bytes.data(), size, 0) != static_cast<ssize_t>(size))
        refuse("cannot read " + path);
    close(fd);
    return bytes;
}

// The register at port, 0-2, or -1 for none.
int registerAt(std::uint16_t port) {
    return started && port >= base && port < base + 3u ? port - base : -1;
}

// A claim for the call: refused while another holds the port; the device's first claim sets
// the control lines the driver starts with.
bool claimed() {
    if (heldByAnother)
        return false;
    if (freshDevice)
        registers[2] = 0x0C;
    freshDevice = false;
    return true;
}

} // namespace

void modelReset(const PortLibrary &library) {
    library.shutdown();
    started = false;
    static bool checked = false;
    if (!checked) {
        checkSandbox();
        for (const std::string &folder :
             {root, root + "/dev", root + "/proc", root + "/proc/sys", root + "/proc/sys/dev",
              root + "/proc/sys/dev/parport", parportFolder, parportFolder + "/devices"})
            mkdir(folder.c_str(), 0755);
        checked = true;
    }
    // Every port starts with a byte of its own, so that a read of the wrong port shows.
    for (std::size_t port = 0; port < ports.size(); ++port)
        ports[port] = static_cast<std::uint8_t>(port * 7 ^ port >> 8);
    write(devPort, ports.data(), ports.size());
    registers = {0xA1, 0xB2, 0xC3};
    write(parallelPort, registers.data(), registers.size());
    heldByAnother = false;
    write(parportFolder + "/devices/active", "none\n");
    nextBase = base = 0x378;
    write(parportFolder + "/base-addr", "888\t0\n");
    freshDevice = true;
    direction = 0;
}

bool modelInitialize() {
    started = true;
    base = nextBase;
    freshDevice = true;
    direction = 0;
    claimed(); // the start's look at the port
    return true;
}

bool modelGet(std::uint16_t port, bool hasValue, std::uint8_t size, std::uint8_t &byte) {
    if (!started || !hasValue || size != 1)
        return false;
    const int offset = registerAt(port);
    if (offset < 0) {
        byte = ports[port];
        return true;
    }
    if (!claimed())
        return false;
    // Through ppdev the control register shows its four lines and the direction last set.
    byte = offset == 2 ? (registers[2] & controlLines) | direction : registers[offset];
    return true;
}

bool modelSet(std::uint16_t port, std::uint32_t value, std::uint8_t size) {
    if (!started || size != 1)
        return false;
    const auto byte = static_cast<std::uint8_t>(value);
    const int offset = registerAt(port);
    if (offset < 0) {
        ports[port] = byte;
        return true;
    }
    // ppdev cannot write a status register; /dev/port can, where the port has an I/O address.
    if (offset == 1 && base == 0)
        return false;
    if (!claimed())
        return false;
    if (offset == 0)
        registers[0] = byte;
    else if (offset == 1)
        ports[port] = byte;
    else {
        direction = byte & dataInputBit;
        registers[2] = static_cast<std::uint8_t>((registers[2] & ~(controlLines | dataInputBit)) |
                                                 (byte & (controlLines | dataInputBit)));
    }
    return true;
}

void modelShutdown() {
    started = false;
}

void modelEvent(std::uint8_t choice) {
    static constexpr unsigned bases[] = {0x378, 0x278, 0x3BC, 0};
    if (choice & 1) {
        heldByAnother = choice & 2;
        write(parportFolder + "/devices/active", heldByAnother ? "ppdev0\n" : "none\n");
    } else {
        nextBase = bases[(choice >> 1) % 4];
        write(parportFolder + "/base-addr", std::to_string(nextBase) + "\t0\n");
    }
}

bool modelAgrees(const PortLibrary &) {
    return contents<0x10000>(devPort) == ports && contents<3>(parallelPort) == registers;
}

const char *modelDeviceFolder() {
    return SANDBOX_ROOT;
}
