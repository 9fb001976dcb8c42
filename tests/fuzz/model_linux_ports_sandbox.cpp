// The hardware library in its sandboxed build, where <root>/dev/port is a plain file of 64 KiB
// (the byte at offset n stands for port n) and there is no parallel port device: every port
// reads and writes its byte of that file, byte access only, nothing before InitializeWinIo or
// after ShutdownWinIo.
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

bool started = false;
std::array<std::uint8_t, 0x10000> ports{};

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

std::array<std::uint8_t, 0x10000> fileContents() {
    std::array<std::uint8_t, 0x10000> contents{};
    const int fd = open(devPort.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0 ||
        pread(fd, contents.data(), contents.size(), 0) != static_cast<ssize_t>(contents.size()))
        refuse("cannot read " + devPort);
    close(fd);
    return contents;
}

} // namespace

void modelReset(const PortLibrary &library) {
    library.shutdown();
    started = false;
    static bool checked = false;
    if (!checked) {
        checkSandbox();
        const std::string dev = root + "/dev";
        mkdir(root.c_str(), 0755);
        mkdir(dev.c_str(), 0755);
        checked = true;
    }
    // Every port starts with a byte of its own, so that a read of the wrong port shows.
    for (std::size_t port = 0; port < ports.size(); ++port)
        ports[port] = static_cast<std::uint8_t>(port * 7 ^ port >> 8);
    const int fd = open(devPort.c_str(), O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0 || pwrite(fd, ports.data(), ports.size(), 0) != static_cast<ssize_t>(ports.size()))
        refuse("cannot write " + devPort);
    close(fd);
}

bool modelInitialize() {
    started = true;
    return true;
}

bool modelGet(std::uint16_t port, bool hasValue, std::uint8_t size, std::uint8_t &byte) {
    if (!started || !hasValue || size != 1)
        return false;
    byte = ports[port];
    return true;
}

bool modelSet(std::uint16_t port, std::uint32_t value, std::uint8_t size) {
    if (!started || size != 1)
        return false;
    ports[port] = static_cast<std::uint8_t>(value);
    return true;
}

void modelShutdown() {
    started = false;
}

bool modelAgrees(const PortLibrary &) {
    return fileContents() == ports;
}

const char *modelDeviceFolder() {
    return SANDBOX_ROOT;
}
