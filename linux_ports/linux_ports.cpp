// Real I/O ports on Linux. A process with the I/O privilege reaches every port with in and out
// instructions, at the cost of the bus cycle alone. Without it, the registers of a parallel
// port go through the kernel's parallel port driver (ppdev), which needs no root, only the
// right to open /dev/parportN (the lp group on Debian); every other port, and a write to a
// status register, goes through /dev/port, which only root may open. Parallel ports are claimed
// through ppdev in every case: the claim keeps the kernel's printer driver away.
#include "hardware.h"
#include "winio.h"
#include "winio_reason.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <linux/ppdev.h>
#include <string>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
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
constexpr uint16_t controlOffset = 2;
constexpr uint16_t registerCount = 3;

// How long InitializeWinIo waits, for all ports together, for another holder to let go.
constexpr int claimWaitSeconds = 2;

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

// Through ppdev the control register has two halves. PPWCONTROL sets the four output lines
// (bits 0-3), and with bit 5 set it turns the data lines to input but never back: the direction
// goes through PPDATADIR, both ways. PPRCONTROL shows the four lines only, so a read adds the
// direction last set. Bits 4, 6 and 7 are the kernel's: a write leaves them, a read shows 0.
constexpr uint8_t controlLines = 0x0F;
constexpr uint8_t dataInputBit = 0x20;

// The ppdev devices whose data lines this library has turned to input. A claim starts with them
// driving the pins.
std::vector<int> dataInputDevices;

bool dataLinesAreInput(int fd) {
    return std::find(dataInputDevices.begin(), dataInputDevices.end(), fd) !=
           dataInputDevices.end();
}

bool ppdevRead(int fd, uint16_t offset, uint8_t &value) {
    unsigned char byte = 0;
    if (ioctl(fd, ppdevReadRequests[offset], &byte) != 0)
        return false;
    if (offset == controlOffset)
        byte = (byte & controlLines) | (dataLinesAreInput(fd) ? dataInputBit : 0);
    value = byte;
    return true;
}

bool ppdevWrite(int fd, uint16_t offset, uint8_t value) {
    unsigned char byte = value;
    if (offset != controlOffset)
        return ioctl(fd, ppdevWriteRequests[offset], &byte) == 0;
    // The direction first, so that data lines turned back to output drive the pins before a
    // strobe in the same byte.
    int input = (value & dataInputBit) ? 1 : 0;
    if (ioctl(fd, PPDATADIR, &input) != 0)
        return false;
    dataInputDevices.erase(std::remove(dataInputDevices.begin(), dataInputDevices.end(), fd),
                           dataInputDevices.end());
    if (input)
        dataInputDevices.push_back(fd);
    byte = value & controlLines;
    return ioctl(fd, PPWCONTROL, &byte) == 0;
}

// /dev/port is the I/O space as a file: the byte at offset n is port n.
// A transfer of no byte sets no errno of its own.
bool devPortRead(int fd, uint16_t port, uint8_t &value) {
    unsigned char byte = 0;
    const ssize_t done = pread(fd, &byte, 1, port);
    if (done != 1) {
        errno = done == 0 ? ENODATA : errno;
        return false;
    }
    value = byte;
    return true;
}

bool devPortWrite(int fd, uint16_t port, uint8_t value) {
    const ssize_t done = pwrite(fd, &value, 1, port);
    if (done != 1)
        errno = done == 0 ? ENODATA : errno;
    return done == 1;
}

constexpr AccessMethod directAccess = {directRead, directWrite};
constexpr AccessMethod ppdevAccess = {ppdevRead, ppdevWrite};
constexpr AccessMethod devPortAccess = {devPortRead, devPortWrite};

struct ClaimedPort {
    int fd;
    uint16_t base;
    std::string path;
};

// All the library holds: what InitializeWinIo opened, until ShutdownWinIo closes it.
std::vector<ClaimedPort> claimedPorts;
int devPortFd = -1;
std::uint32_t directEnd = 0; // the ports below it are reached by in and out
bool started = false;        // InitializeWinIo succeeded, and ShutdownWinIo has not run since

// Why the most recent InitializeWinIo, GetPortVal or SetPortVal failed; empty after a success.
std::string lastReason;

const std::string devPortPath = deviceRoot + "/dev/port";

struct Route {
    const AccessMethod *method = nullptr;
    int fd = -1;
    uint16_t where = 0;
    const std::string *device = nullptr; // for the reason when the system call fails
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
            return {&ppdevAccess, claimed.fd, offset, &claimed.path};
    }
    if (devPortFd >= 0)
        return {&devPortAccess, devPortFd, port, &devPortPath};
    return {};
}

std::string hex(unsigned number) {
    char text[12];
    std::snprintf(text, sizeof text, "%X", number);
    return text;
}

uint32_t succeed() {
    lastReason.clear();
    return 1;
}

uint32_t fail(std::string reason) {
    lastReason = std::move(reason);
    return 0;
}

// Why routeTo found nothing that reaches port.
std::string unreachable(uint16_t port, Access access) {
    if (!started)
        return "the library is not started: InitializeWinIo has not succeeded, or "
               "ShutdownWinIo has been called since";
    std::string registers;
    for (const ClaimedPort &claimed : claimedPorts) {
        if (access == Access::write && port == claimed.base + statusOffset)
            return "port " + hex(port) + " is the status register of the parallel port at " +
                   hex(claimed.base) +
                   ": ppdev cannot write it, and only root may write it, through /dev/port";
        registers += (registers.empty() ? "" : ", ") + hex(claimed.base) + "-" +
                     hex(claimed.base + registerCount - 1u);
    }
    const std::string what =
        registers.empty()
            ? "no access to port " + hex(port)
            : "port " + hex(port) + " is not a register of a parallel port (" + registers + ")";
    if (directEnd > 0)
        return what + ": the I/O privilege covers the ports below " + hex(directEnd) +
               " only, and /dev/port is not open";
    return what + ", and /dev/port is not open: only root may reach other ports";
}

// Why a device could not be used, kept until InitializeWinIo knows whether anything worked.
using Problems = std::vector<std::string>;

std::string describe(const std::string &path, int error, const char *remedy) {
    std::string line = path + ": " + std::strerror(error);
    if (remedy)
        line += std::string(" (") + remedy + ")";
    return line;
}

// A kernel file's text, without its newline, to stand in a line of a reason.
std::string withoutTrailingSpace(std::string text) {
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back())))
        text.pop_back();
    return text;
}

// The base address the kernel found for port number, from its sysctl entry ("888\t1912").
bool readBaseAddress(int number, uint16_t &base, std::string &problem) {
    const std::string path =
        deviceRoot + "/proc/sys/dev/parport/parport" + std::to_string(number) + "/base-addr";
    const int fd = openSystemFile(path.c_str(), O_RDONLY | O_CLOEXEC);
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
        problem = path + ": no base address in \"" + withoutTrailingSpace(text) + "\"";
        return false;
    }
    base = static_cast<uint16_t>(value);
    return true;
}

// The lowest number among the ports the kernel lists ("parport0", "parport3", ... beside
// "default"): it numbers them in the order it found them, numbers need not be contiguous, and
// readdir gives them in no particular order.
bool lowestParallelPortNumber(int &lowest, std::string &problem) {
    const std::string folder = deviceRoot + "/proc/sys/dev/parport";
    DIR *ports = opendir(folder.c_str());
    if (!ports) {
        problem = describe(folder, errno, "is the parport module loaded?");
        return false;
    }
    lowest = -1;
    while (const dirent *entry = readdir(ports)) {
        const char *name = entry->d_name;
        if (std::strncmp(name, "parport", 7) != 0 ||
            !std::isdigit(static_cast<unsigned char>(name[7])))
            continue;
        char *end = nullptr;
        const unsigned long number = std::strtoul(name + 7, &end, 10);
        if (*end == '\0' && number <= 0xFFFF && (lowest < 0 || int(number) < lowest))
            lowest = int(number);
    }
    closedir(ports);
    if (lowest < 0)
        problem = folder + ": no parallel port listed";
    return lowest >= 0;
}

// The group that owns a device: lp on Debian, where udev gives it the parallel ports.
std::string groupOf(const std::string &path) {
    struct stat device = {};
    if (stat(path.c_str(), &device) != 0)
        return "lp";
    const struct group *owner = getgrgid(device.st_gid);
    return owner ? owner->gr_name : std::to_string(device.st_gid);
}

// A parallel port opened, its claim under way in a child process.
struct PendingClaim {
    int number;
    ClaimedPort port;
    pid_t child;
};

// Opens parallel port number, under either name udev may give it, and reads its base address.
// Returns false when there is no such device at all.
bool openParallelPort(int number, std::vector<PendingClaim> &pending, Problems &problems) {
    std::string path = deviceRoot + "/dev/parport" + std::to_string(number);
    int fd = openSystemFile(path.c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0 && errno == ENOENT) {
        path = deviceRoot + "/dev/parports/" + std::to_string(number);
        fd = openSystemFile(path.c_str(), O_RDWR | O_CLOEXEC);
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
    pending.push_back({number, {fd, base, path}, -1});
    return true;
}

// Who holds port number, as the kernel names it, with what would make them let go.
std::string holderOf(int number) {
    const std::string path =
        deviceRoot + "/proc/sys/dev/parport/parport" + std::to_string(number) + "/devices/active";
    char text[64] = {};
    const int fd = openSystemFile(path.c_str(), O_RDONLY | O_CLOEXEC);
    const ssize_t length = fd >= 0 ? read(fd, text, sizeof text - 1) : -1;
    if (fd >= 0)
        close(fd);
    const std::string name =
        withoutTrailingSpace(std::string(text, length > 0 ? static_cast<std::size_t>(length) : 0));
    if (name.rfind("ppdev", 0) == 0)
        return "is held by another program, through ppdev (" + name +
               "): close that program, then start again";
    if (name.rfind("lp", 0) == 0)
        return "is held by the printer driver lp (" + name +
               "): let the print job end or cancel it, then start again";
    if (!name.empty() && name != "none")
        return "is held by " + name + ": stop what uses it, then start again";
    return "was not let go within " + std::to_string(claimWaitSeconds) +
           " seconds: close any other program that uses it, or stop the print job, then start "
           "again";
}

timespec now() {
    timespec time = {};
    clock_gettime(CLOCK_MONOTONIC, &time);
    return time;
}

bool before(const timespec &a, const timespec &b) {
    return a.tv_sec < b.tv_sec || (a.tv_sec == b.tv_sec && a.tv_nsec < b.tv_nsec);
}

// PPCLAIM sleeps for as long as another device holds the port, and a sleeping claim cannot be
// called off from outside the thread that makes it. So each claim is made by a child process
// that does nothing else: the claim belongs to the open file the child shares, and outlives
// it. One that has not ended by the deadline is killed; the file's last close then takes its
// request off the port's wait list, so nothing is left that could claim the port later for a
// program that has given up. No thread, no signal handler in the program. Returns true when
// another holder kept a port past the deadline.
bool claimParallelPorts(std::vector<PendingClaim> &pending, Problems &problems) {
    bool anyHeld = false;
    for (PendingClaim &claim : pending) {
        claim.child = fork();
        if (claim.child == 0)
            _exit(ioctl(claim.port.fd, PPCLAIM) == 0 ? 0 : errno);
        if (claim.child < 0)
            problems.push_back(claim.port.path +
                               ": cannot claim the port: fork: " + std::strerror(errno));
    }
    timespec deadline = now();
    deadline.tv_sec += claimWaitSeconds;
    for (PendingClaim &claim : pending) {
        const std::string &path = claim.port.path;
        int status = 0;
        pid_t ended = -1;
        if (claim.child > 0) {
            while ((ended = waitpid(claim.child, &status, WNOHANG)) == 0 &&
                   before(now(), deadline)) {
                const timespec pause = {0, 1000000};
                nanosleep(&pause, nullptr);
            }
            if (ended == 0) {
                kill(claim.child, SIGKILL);
                waitpid(claim.child, &status, 0);
                problems.push_back(path + ": the port " + holderOf(claim.number));
                anyHeld = true;
            } else if (ended < 0) {
                problems.push_back(path +
                                   ": cannot claim the port: waitpid: " + std::strerror(errno));
            } else if (!WIFEXITED(status)) {
                problems.push_back(path + ": cannot claim the port: the claiming process was " +
                                   "killed by signal " + std::to_string(WTERMSIG(status)));
            } else if (WEXITSTATUS(status) != 0) {
                problems.push_back(
                    path + ": cannot claim the port: " + std::strerror(WEXITSTATUS(status)));
            }
        }
        if (ended == claim.child && WIFEXITED(status) && WEXITSTATUS(status) == 0)
            claimedPorts.push_back(claim.port);
        else
            close(claim.port.fd);
    }
    return anyHeld;
}

// The kernel's lockdown mode, the bracketed word of "none [integrity] confidentiality", or an
// empty string when it is off or unknown.
std::string lockdownMode() {
    const std::string path = deviceRoot + "/sys/kernel/security/lockdown";
    const int fd = openSystemFile(path.c_str(), O_RDONLY | O_CLOEXEC);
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
    const std::string &path = devPortPath;
    devPortFd = openSystemFile(path.c_str(), O_RDWR | O_CLOEXEC);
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
    std::vector<PendingClaim> pending;
    bool anyParallelPort = false;
    for (int number = 0; number < parallelPortCount; ++number)
        anyParallelPort = openParallelPort(number, pending, problems) || anyParallelPort;
    if (!anyParallelPort)
        problems.push_back(deviceRoot +
                           "/dev/parportN: none found (is there a parallel port, and is the "
                           "ppdev module loaded?)");
    // A port another holds is one this program would fight it over, even where the I/O
    // privilege reaches it.
    const bool anyHeld = claimParallelPorts(pending, problems);
    openDevPort(problems);

    if (!anyHeld && (directEnd > 0 || !claimedPorts.empty() || devPortFd >= 0)) {
        started = true;
        return succeed();
    }
    ShutdownWinIo();
    // The caller shows the reason (GetWinIoReason): a library that printed it too would say
    // everything twice.
    std::string reason;
    for (const std::string &problem : problems)
        reason += (reason.empty() ? "" : "\n") + problem;
    return fail(reason);
}

WINIO_EXPORT uint32_t WINIO_CALL GetPortVal(uint16_t port, uint32_t *value, uint8_t size) {
    if (!value)
        return fail("GetPortVal(" + hex(port) + "): no variable to read the byte into");
    if (size != 1)
        return fail("GetPortVal(" + hex(port) + ", size " + std::to_string(size) +
                    "): only a byte at a time (size 1) can be read");
    const Route route = routeTo(port, Access::read);
    if (!route.method)
        return fail(unreachable(port, Access::read));
    uint8_t byte = 0;
    if (!route.method->read(route.fd, route.where, byte))
        return fail("reading port " + hex(port) + " through " + *route.device + ": " +
                    std::strerror(errno));
    *value = byte;
    return succeed();
}

WINIO_EXPORT uint32_t WINIO_CALL SetPortVal(uint16_t port, uint32_t value, uint8_t size) {
    if (size != 1)
        return fail("SetPortVal(" + hex(port) + ", size " + std::to_string(size) +
                    "): only a byte at a time (size 1) can be written");
    const Route route = routeTo(port, Access::write);
    if (!route.method)
        return fail(unreachable(port, Access::write));
    if (!route.method->write(route.fd, route.where, static_cast<uint8_t>(value)))
        return fail("writing port " + hex(port) + " through " + *route.device + ": " +
                    std::strerror(errno));
    return succeed();
}

WINIO_EXPORT uint32_t WINIO_CALL GetWinIoReason(char *text, uint32_t size) {
    return copyWinIoReason(lastReason, text, size);
}

// The kernel's first parallel port, whether or not this process may reach it.
WINIO_EXPORT uint32_t WINIO_CALL GetWinIoFirstParallelPort(uint16_t *base) {
    if (!base)
        return fail("GetWinIoFirstParallelPort: no variable to put the base address in");
    int number = 0;
    std::string problem;
    if (!lowestParallelPortNumber(number, problem) || !readBaseAddress(number, *base, problem))
        return fail(problem);
    return succeed();
}

WINIO_EXPORT void WINIO_CALL ShutdownWinIo(void) {
    started = false;
    // Closing a ppdev device releases its claim.
    for (const ClaimedPort &claimed : claimedPorts)
        close(claimed.fd);
    claimedPorts.clear();
    dataInputDevices.clear();
    if (devPortFd >= 0)
        close(devPortFd);
    devPortFd = -1;
    if (directEnd > 0)
        releaseDirectAccess();
    directEnd = 0;
}

} // extern "C"
