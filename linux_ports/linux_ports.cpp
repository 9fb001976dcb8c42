// Real I/O ports on Linux. A process with the I/O privilege reaches every port with in and out
// instructions, at the cost of the bus cycle alone. Without it, the registers of a parallel
// port go through the kernel's parallel port driver (ppdev), which needs no root, only the
// right to open /dev/parportN (the lp group on Debian); every other port, and a write to a
// status register, goes through /dev/port, which only root may open. Parallel ports are claimed
// through ppdev in every case: the claim keeps the kernel's printer driver away.
#include "hardware.h"
#include "winio.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <grp.h>
#include <linux/ppdev.h>
#include <string>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

// Every device and /proc path starts here; the build sets it to a folder of plain files for
// tests on the machine that builds, and to nothing for the real library.
const std::string deviceRoot = LINUX_PORTS_DEVICE_ROOT;

// ppdev numbers its devices by the kernel's port number, which ranges below this.
constexpr int parallelPortCount = 16;

// The three registers of a parallel port, by offset from its base address.
constexpr uint16_t statusOffset = 1;
constexpr uint16_t registerCount = 3;

// One way of reaching a register. where is what the method addresses: the register's offset
// for ppdev, the port number for in/out and /dev/port. Each returns false when its system call
// fails.
struct AccessMethod {
    bool (*read)(int fd, uint16_t where, uint8_t &value);
    bool (*write)(int fd, uint16_t where, uint8_t value);
};

// ppdev has no request that writes the status register: routeTo sends that write to /dev/port.
constexpr unsigned long ppdevReadRequests[registerCount] = {PPRDATA, PPRSTATUS, PPRCONTROL};
constexpr unsigned long ppdevWriteRequests[registerCount] = {PPWDATA, 0, PPWCONTROL};

bool ppdevRead(int fd, uint16_t offset, uint8_t &value) {
    unsigned char byte = 0;
    if (ioctl(fd, ppdevReadRequests[offset], &byte) != 0)
        return false;
    value = byte;
    return true;
}

bool ppdevWrite(int fd, uint16_t offset, uint8_t value) {
    unsigned char byte = value;
    return ioctl(fd, ppdevWriteRequests[offset], &byte) == 0;
}

// /dev/port is the I/O space as a file: the byte at offset n is port n.
bool devPortRead(int fd, uint16_t port, uint8_t &value) {
    unsigned char byte = 0;
    if (pread(fd, &byte, 1, port) != 1)
        return false;
    value = byte;
    return true;
}

bool devPortWrite(int fd, uint16_t port, uint8_t value) {
    return pwrite(fd, &value, 1, port) == 1;
}

constexpr AccessMethod directAccess = {directRead, directWrite};
constexpr AccessMethod ppdevAccess = {ppdevRead, ppdevWrite};
constexpr AccessMethod devPortAccess = {devPortRead, devPortWrite};

struct ClaimedPort {
    int fd;
    uint16_t base;
};

// All the library holds: what InitializeWinIo opened, until ShutdownWinIo closes it.
std::vector<ClaimedPort> claimedPorts;
int devPortFd = -1;
std::uint32_t directEnd = 0; // the ports below it are reached by in and out

struct Route {
    const AccessMethod *method = nullptr;
    int fd = -1;
    uint16_t where = 0;
};

enum class Access { read, write };

// The one place that decides how a port is reached; a null method means nothing reaches it.
Route routeTo(uint16_t port, Access access) {
    if (port < directEnd)
        return {&directAccess, -1, port};
    for (const ClaimedPort &claimed : claimedPorts) {
        const uint16_t offset = static_cast<uint16_t>(port - claimed.base);
        if (port >= claimed.base && offset < registerCount &&
            !(access == Access::write && offset == statusOffset))
            return {&ppdevAccess, claimed.fd, offset};
    }
    if (devPortFd >= 0)
        return {&devPortAccess, devPortFd, port};
    return {};
}

// Why a device could not be used, kept until InitializeWinIo knows whether anything worked.
using Problems = std::vector<std::string>;

std::string describe(const std::string &path, int error, const char *remedy) {
    std::string line = path + ": " + std::strerror(error);
    if (remedy)
        line += std::string(" (") + remedy + ")";
    return line;
}

// The base address the kernel found for port number, from its sysctl entry ("888\t1912").
bool readBaseAddress(int number, uint16_t &base, std::string &problem) {
    const std::string path =
        deviceRoot + "/proc/sys/dev/parport/parport" + std::to_string(number) + "/base-addr";
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        problem = describe(path, errno, nullptr);
        return false;
    }
    char text[64] = {};
    const ssize_t length = read(fd, text, sizeof text - 1);
    const int readError = errno;
    close(fd);
    if (length <= 0) {
        problem = describe(path, length < 0 ? readError : ENODATA, nullptr);
        return false;
    }
    char *end = nullptr;
    const unsigned long value = std::strtoul(text, &end, 10);
    if (end == text || value > 0xFFFF - (registerCount - 1)) {
        problem = path + ": no base address in \"" + text + "\"";
        return false;
    }
    base = static_cast<uint16_t>(value);
    return true;
}

// The group that owns a device: lp on Debian, where udev gives it the parallel ports.
std::string groupOf(const std::string &path) {
    struct stat device = {};
    if (stat(path.c_str(), &device) != 0)
        return "lp";
    const struct group *owner = getgrgid(device.st_gid);
    return owner ? owner->gr_name : std::to_string(device.st_gid);
}

// Opens and claims parallel port number, under either name udev may give it. Returns false
// when there is no such device at all.
bool claimParallelPort(int number, Problems &problems) {
    std::string path = deviceRoot + "/dev/parport" + std::to_string(number);
    int fd = openDevice(path.c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0 && errno == ENOENT) {
        path = deviceRoot + "/dev/parports/" + std::to_string(number);
        fd = openDevice(path.c_str(), O_RDWR | O_CLOEXEC);
    }
    if (fd < 0) {
        if (errno == ENOENT)
            return false;
        const int error = errno;
        const std::string remedy = "members of the " + groupOf(path) +
                                   " group may open it: add yourself to that group, then log in "
                                   "again";
        const bool denied = error == EACCES || error == EPERM;
        problems.push_back(describe(path, error, denied ? remedy.c_str() : nullptr));
        return true;
    }
    uint16_t base = 0;
    std::string problem;
    if (!readBaseAddress(number, base, problem)) {
        close(fd);
        problems.push_back(problem);
        return true;
    }
    // PPCLAIM waits while another program holds the port, as the printer driver would.
    if (ioctl(fd, PPCLAIM) != 0) {
        problems.push_back(path + ": cannot claim the port: " + std::strerror(errno));
        close(fd);
        return true;
    }
    claimedPorts.push_back({fd, base});
    return true;
}

// The kernel's lockdown mode, the bracketed word of "none [integrity] confidentiality", or an
// empty string when it is off or unknown.
std::string lockdownMode() {
    const std::string path = deviceRoot + "/sys/kernel/security/lockdown";
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return std::string();
    char text[128] = {};
    const ssize_t length = read(fd, text, sizeof text - 1);
    close(fd);
    if (length <= 0)
        return std::string();
    const std::string modes(text, static_cast<std::size_t>(length));
    const std::size_t start = modes.find('[');
    const std::size_t end = modes.find(']', start);
    if (start == std::string::npos || end == std::string::npos)
        return std::string();
    const std::string mode = modes.substr(start + 1, end - start - 1);
    return mode == "none" ? std::string() : mode;
}

void openDevPort(Problems &problems) {
    const std::string path = deviceRoot + "/dev/port";
    devPortFd = openDevice(path.c_str(), O_RDWR | O_CLOEXEC);
    if (devPortFd >= 0)
        return;
    const int error = errno;
    if (error != EPERM && error != EACCES) {
        problems.push_back(describe(path, error, nullptr));
        return;
    }
    const std::string mode = lockdownMode();
    const std::string lockdown =
        "the kernel is locked down (" + mode + "), which forbids it even to root";
    problems.push_back(describe(
        path, error,
        mode.empty() ? "only root or a process with CAP_SYS_RAWIO may open it" : lockdown.c_str()));
}

} // namespace

extern "C" {

WINIO_EXPORT uint32_t WINIO_CALL InitializeWinIo(void) {
    // Started twice, it starts afresh: a second claim of a port already claimed would wait for
    // ever.
    ShutdownWinIo();

    directEnd = grantDirectAccess();
    Problems problems;
    bool anyParallelPort = false;
    for (int number = 0; number < parallelPortCount; ++number)
        anyParallelPort = claimParallelPort(number, problems) || anyParallelPort;
    if (!anyParallelPort)
        problems.push_back(deviceRoot +
                           "/dev/parportN: none found (is there a parallel port, and is the "
                           "ppdev module loaded?)");
    openDevPort(problems);

    if (directEnd > 0 || !claimedPorts.empty() || devPortFd >= 0)
        return 1;
    for (const std::string &problem : problems)
        std::fprintf(stderr, "WinIo.dll: %s\n", problem.c_str());
    return 0;
}

WINIO_EXPORT uint32_t WINIO_CALL GetPortVal(uint16_t port, uint32_t *value, uint8_t size) {
    if (!value || size != 1)
        return 0;
    const Route route = routeTo(port, Access::read);
    uint8_t byte = 0;
    if (!route.method || !route.method->read(route.fd, route.where, byte))
        return 0;
    *value = byte;
    return 1;
}

WINIO_EXPORT uint32_t WINIO_CALL SetPortVal(uint16_t port, uint32_t value, uint8_t size) {
    if (size != 1)
        return 0;
    const Route route = routeTo(port, Access::write);
    if (!route.method || !route.method->write(route.fd, route.where, static_cast<uint8_t>(value)))
        return 0;
    return 1;
}

WINIO_EXPORT void WINIO_CALL ShutdownWinIo(void) {
    // Closing a ppdev device releases its claim.
    for (const ClaimedPort &claimed : claimedPorts)
        close(claimed.fd);
    claimedPorts.clear();
    if (devPortFd >= 0)
        close(devPortFd);
    devPortFd = -1;
    if (directEnd > 0)
        releaseDirectAccess();
    directEnd = 0;
}

} // extern "C"
