// Real I/O ports on Linux. A process with the I/O privilege reaches every port with in and out
// instructions, at the cost of the bus cycle alone. Without it, the registers of a parallel
// port go through the kernel's parallel port driver (ppdev), which needs no root, only the
// right to open /dev/parportN (the lp group on Debian); every other port, and a write to a
// status register, goes through /dev/port, which only root may open.
//
// A parallel port is shared, through ppdev's claim, with other programs and the kernel's
// printer driver. ppdev runs one request at a time, system-wide, and a PPCLAIM that waits for a
// held port keeps that turn while it sleeps: every other ppdev request waits behind it, the
// holder's own release among them. So the library never asks for a port another holds: it
// reads the holder's name first, and polls it for a short while. Without the I/O privilege it
// claims a port for one call only, so that other programs and print jobs have it between
// commands. With the privilege it claims every parallel port once, at the start, and makes no
// ppdev request after that: a program that waits for the port gets it when ShutdownWinIo
// closes the device, which is no request.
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
#include <linux/ioctl.h>
#include <linux/ppdev.h>
#include <pthread.h>
#include <string>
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
constexpr uint16_t controlOffset = 2;
constexpr uint16_t registerCount = 3;

// How long a start, for all ports together, or a call waits for another holder to let go.
constexpr int claimWaitSeconds = 2;
// How often the holder's name is read meanwhile.
constexpr long pollNanoseconds = 2000000;
// A claim of a port that was free when its holder was read only waits when another took the
// port in between. Its wait ends this soon, so that the other's release, which cannot run
// while it sleeps, is held up no longer.
constexpr long claimSliceNanoseconds = 20000000;

// One way of reaching a register. where is what the method addresses: the register's offset
// for ppdev, the port number for in/out and /dev/port. Each returns false when its system call
// fails.
struct AccessMethod {
    bool (*read)(int fd, uint16_t where, uint8_t &value);
    bool (*write)(int fd, uint16_t where, uint8_t value);
};

// ppdev has no request that writes the status register: routeTo sends that write elsewhere.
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
    if (ppdevRequest(fd, ppdevReadRequests[offset], &byte) != 0)
        return false;
    if (offset == controlOffset)
        byte = (byte & controlLines) | (dataLinesAreInput(fd) ? dataInputBit : 0);
    value = byte;
    return true;
}

bool ppdevWrite(int fd, uint16_t offset, uint8_t value) {
    unsigned char byte = value;
    if (offset != controlOffset)
        return ppdevRequest(fd, ppdevWriteRequests[offset], &byte) == 0;
    // The direction first, so that data lines turned back to output drive the pins before a
    // strobe in the same byte.
    int input = (value & dataInputBit) ? 1 : 0;
    if (ppdevRequest(fd, PPDATADIR, &input) != 0)
        return false;
    dataInputDevices.erase(std::remove(dataInputDevices.begin(), dataInputDevices.end(), fd),
                           dataInputDevices.end());
    if (input)
        dataInputDevices.push_back(fd);
    byte = value & controlLines;
    return ppdevRequest(fd, PPWCONTROL, &byte) == 0;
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

struct ParallelPort {
    int number = 0;
    std::string path;
    int fd = -1;
    int holderFd = -1; // its devices/active file, read afresh from offset 0 for each look
    uint16_t base = 0; // where the program addresses its registers
    // False for a port the kernel gives no address in the PC's I/O space (a USB adapter's is
    // 0): only ppdev reaches it, and in, out or /dev/port at its base would reach another
    // device.
    bool ioAddress = true;
    bool claimedForRun = false;
    std::string refusal; // when set, every access to its registers fails for this reason
};

// All the library holds: what InitializeWinIo opened, until ShutdownWinIo closes it.
std::vector<ParallelPort> parallelPorts;
int devPortFd = -1;
std::uint32_t directEnd = 0; // the ports below it are reached by in and out
bool started = false;        // InitializeWinIo succeeded, and ShutdownWinIo has not run since
// With the I/O privilege, and no parallel port refused or claimed for a call: every port below
// directEnd is reached by in and out, without looking further.
bool everyParallelPortClaimedForRun = false;
// The kernel's lockdown mode when it is what refused /dev/port, for the reasons of the ports
// that only /dev/port would reach.
std::string devPortLockdown;

// Why the most recent InitializeWinIo, GetPortVal or SetPortVal failed; empty after a success.
std::string lastReason;

const std::string devPortPath = deviceRoot + "/dev/port";

struct Route {
    const AccessMethod *method = nullptr;
    int fd = -1;
    uint16_t where = 0;
    const std::string *device = nullptr; // for the reason when the system call fails
    ParallelPort *claim = nullptr;       // claimed for the access, and let go after it
    const std::string *refusal = nullptr;
};

enum class Access { read, write };

// The one place that decides how a port is reached; a null method means nothing reaches it.
Route routeTo(uint16_t port, Access access) {
    if (port < directEnd && everyParallelPortClaimedForRun)
        return {&directAccess, -1, port};
    for (ParallelPort &parallel : parallelPorts) {
        const uint16_t offset = static_cast<uint16_t>(port - parallel.base);
        if (port < parallel.base || offset >= registerCount)
            continue;
        if (!parallel.refusal.empty())
            return {nullptr, -1, 0, nullptr, nullptr, &parallel.refusal};
        const bool direct = parallel.ioAddress && port < directEnd;
        if (parallel.claimedForRun)
            return {&directAccess, -1, port};
        if (access == Access::read || offset != statusOffset)
            return {&ppdevAccess, parallel.fd, offset, &parallel.path, &parallel};
        if (direct)
            return {&directAccess, -1, port, nullptr, &parallel};
        if (parallel.ioAddress && devPortFd >= 0)
            return {&devPortAccess, devPortFd, port, &devPortPath, &parallel};
        return {};
    }
    if (port < directEnd)
        return {&directAccess, -1, port};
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

// Why routeTo found nothing that reaches port. The caller knows the port: the reason does not
// name it again.
std::string unreachable(uint16_t port, Access access) {
    if (!started)
        return "the library is not started: InitializeWinIo has not succeeded, or "
               "ShutdownWinIo has been called since";
    const std::string lockdown =
        "the kernel is locked down (" + devPortLockdown + "), which refuses /dev/port even to root";
    std::string registers;
    for (const ParallelPort &parallel : parallelPorts) {
        if (access == Access::write && port == parallel.base + statusOffset) {
            const std::string start = "the status register of the parallel port at " +
                                      hex(parallel.base) + ": ppdev cannot write it, and ";
            if (!parallel.ioAddress)
                return start + "that port has no address in the PC's I/O space";
            if (!devPortLockdown.empty())
                return start + lockdown;
            return start + "only root may write it, through /dev/port";
        }
        registers += (registers.empty() ? "" : ", ") + hex(parallel.base) + "-" +
                     hex(parallel.base + registerCount - 1u);
    }
    const std::string what = registers.empty()
                                 ? "no access to this port"
                                 : "not a register of a parallel port (" + registers + ")";
    if (directEnd > 0)
        return what + ": the I/O privilege covers the ports below " + hex(directEnd) +
               " only, and /dev/port is not open";
    if (!devPortLockdown.empty())
        return what + ", and /dev/port is not open: " + lockdown;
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

std::string parportFile(int number, const char *name) {
    return deviceRoot + "/proc/sys/dev/parport/parport" + std::to_string(number) + "/" + name;
}

// The base address the kernel found for the port, from its sysctl entry ("888\t1912"). A port
// outside the PC's I/O space (0 for a USB adapter, or an address above FFFF) is addressed at 0
// and has no ioAddress.
bool readBaseAddress(ParallelPort &port, std::string &problem) {
    const std::string path = parportFile(port.number, "base-addr");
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
    errno = 0;
    const unsigned long long value = std::strtoull(text, &end, 10);
    // An I/O address too high for the three registers is no base at all.
    const bool tooHigh = value > 0xFFFFu - (registerCount - 1u) && value <= 0xFFFFu;
    if (end == text || errno == ERANGE || tooHigh) {
        problem = path + ": no base address in \"" + withoutTrailingSpace(text) + "\"";
        return false;
    }
    port.ioAddress = value != 0 && value <= 0xFFFFu;
    port.base = port.ioAddress ? static_cast<uint16_t>(value) : 0;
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

// Opens parallel port number, under either name udev may give it, and reads its base address.
// Returns false when there is no such device at all.
bool openParallelPort(int number, Problems &problems) {
    ParallelPort port;
    port.number = number;
    port.path = deviceRoot + "/dev/parport" + std::to_string(number);
    port.fd = openSystemFile(port.path.c_str(), O_RDWR | O_CLOEXEC);
    if (port.fd < 0 && errno == ENOENT) {
        port.path = deviceRoot + "/dev/parports/" + std::to_string(number);
        port.fd = openSystemFile(port.path.c_str(), O_RDWR | O_CLOEXEC);
    }
    if (port.fd < 0) {
        if (errno == ENOENT)
            return false;
        const int error = errno;
        const std::string remedy = "members of the " + groupOf(port.path) +
                                   " group may open it: add yourself to that group, then log in "
                                   "again";
        const bool denied = error == EACCES || error == EPERM;
        problems.push_back(describe(port.path, error, denied ? remedy.c_str() : nullptr));
        return true;
    }
    std::string problem;
    if (!readBaseAddress(port, problem)) {
        close(port.fd);
        problems.push_back(problem);
        return true;
    }
    port.holderFd =
        openSystemFile(parportFile(number, "devices/active").c_str(), O_RDONLY | O_CLOEXEC);
    parallelPorts.push_back(port);
    return true;
}

// A printer on a USB cable has a device of its own (/dev/usb/lp0), and no parallel port.
std::string usbPrinterCable() {
    DIR *folder = opendir((deviceRoot + "/dev/usb").c_str());
    std::string found;
    while (const dirent *entry = folder ? readdir(folder) : nullptr) {
        const std::string name = entry->d_name;
        if (name.rfind("lp", 0) == 0 && (found.empty() || name < found))
            found = name;
    }
    if (folder)
        closedir(folder);
    return found.empty() ? found : deviceRoot + "/dev/usb/" + found;
}

// Who holds the port, as the kernel names it, or nothing when nobody does or it cannot say.
std::string holderOf(const ParallelPort &port) {
    char text[64] = {};
    const ssize_t length = port.holderFd >= 0 ? pread(port.holderFd, text, sizeof text - 1, 0) : -1;
    const std::string name =
        withoutTrailingSpace(std::string(text, length > 0 ? static_cast<std::size_t>(length) : 0));
    return name == "none" ? std::string() : name;
}

// The holder, with what would make it let go, and then what.
std::string heldBy(const std::string &name, const char *then) {
    if (name.rfind("ppdev", 0) == 0)
        return "is held by another program, through ppdev (" + name +
               "): close that program, then " + then;
    if (name.rfind("lp", 0) == 0)
        return "is held by the printer driver lp (" + name +
               "): let the print job end or cancel it, then " + then;
    if (!name.empty())
        return "is held by " + name + ": stop what uses it, then " + then;
    return "was not let go within " + std::to_string(claimWaitSeconds) +
           " seconds: close any other program that uses it, or stop the print job, then " + then;
}

timespec now() {
    timespec time = {};
    clock_gettime(CLOCK_MONOTONIC, &time);
    return time;
}

timespec later(timespec time, long nanoseconds) {
    time.tv_sec += nanoseconds / 1000000000;
    time.tv_nsec += nanoseconds % 1000000000;
    if (time.tv_nsec >= 1000000000) {
        time.tv_nsec -= 1000000000;
        ++time.tv_sec;
    }
    return time;
}

bool before(const timespec &a, const timespec &b) {
    return a.tv_sec < b.tv_sec || (a.tv_sec == b.tv_sec && a.tv_nsec < b.tv_nsec);
}

// A claim that sleeps cannot be called off from outside the thread that makes it, except by a
// signal, and a child that claimed for us would outlive us if we were killed first. So a timer
// sends the claiming thread a real-time signal that the program leaves alone, to a handler
// that does nothing: the sleeping claim returns EINTR. SA_RESTART keeps the program's own
// system calls going should the signal come after the claim.
struct ClaimAlarm {
    int signal = 0;
    struct sigaction previous = {};
    bool timerMade = false;
    timer_t timer = {};
    pthread_t thread = {};
};
ClaimAlarm claimAlarm;

void interruptClaim(int) {}

bool setUpClaimAlarm(Problems &problems) {
    for (int signal = SIGRTMAX; signal >= SIGRTMIN && !claimAlarm.signal; --signal) {
        struct sigaction current = {};
        if (sigaction(signal, nullptr, &current) != 0 || current.sa_handler != SIG_DFL ||
            (current.sa_flags & SA_SIGINFO))
            continue;
        struct sigaction ours = {};
        ours.sa_handler = interruptClaim;
        ours.sa_flags = SA_RESTART;
        sigemptyset(&ours.sa_mask);
        if (sigaction(signal, &ours, &claimAlarm.previous) == 0)
            claimAlarm.signal = signal;
    }
    if (!claimAlarm.signal)
        problems.push_back("no real-time signal is free to end a claim that waits too long");
    return claimAlarm.signal != 0;
}

void takeDownClaimAlarm() {
    if (claimAlarm.timerMade)
        timer_delete(claimAlarm.timer);
    if (claimAlarm.signal)
        sigaction(claimAlarm.signal, &claimAlarm.previous, nullptr);
    claimAlarm = ClaimAlarm();
}

// The timer aims at one thread: the one that claims now.
bool aimClaimAlarm() {
    if (claimAlarm.timerMade && pthread_equal(claimAlarm.thread, pthread_self()))
        return true;
    if (claimAlarm.timerMade)
        timer_delete(claimAlarm.timer);
    claimAlarm.timerMade = false;
    sigevent event = {};
    event.sigev_notify = SIGEV_THREAD_ID;
    event.sigev_signo = claimAlarm.signal;
    event._sigev_un._tid = gettid(); // glibc names no field for it in C++
    if (timer_create(CLOCK_MONOTONIC, &event, &claimAlarm.timer) != 0)
        return false;
    claimAlarm.thread = pthread_self();
    claimAlarm.timerMade = true;
    return true;
}

// A file opened afresh is a new ppdev device, whose data lines drive the pins.
bool reopen(ParallelPort &port) {
    if (port.fd >= 0) {
        dataInputDevices.erase(
            std::remove(dataInputDevices.begin(), dataInputDevices.end(), port.fd),
            dataInputDevices.end());
        close(port.fd);
    }
    port.fd = openSystemFile(port.path.c_str(), O_RDWR | O_CLOEXEC);
    return port.fd >= 0;
}

// PPCLAIM, cut short after claimSliceNanoseconds. A claim of a free port never sleeps, so it
// succeeds however late the signal. One that was cut short may have been granted just as the
// signal came, and leaves the file among the port's waiters: closing the file takes back both
// without a ppdev request, so it is opened afresh.
bool claimWithinASlice(ParallelPort &port) {
    if (!aimClaimAlarm())
        return false;
    itimerspec alarm = {};
    alarm.it_value.tv_nsec = claimSliceNanoseconds;
    if (timer_settime(claimAlarm.timer, 0, &alarm, nullptr) != 0)
        return false;
    const int claimed = ppdevRequest(port.fd, PPCLAIM, nullptr);
    const int error = errno;
    const itimerspec off = {};
    timer_settime(claimAlarm.timer, 0, &off, nullptr);
    if (claimed == 0)
        return true;
    if (error == EINTR)
        reopen(port);
    errno = error;
    return false;
}

// Claims the port once nobody holds it, reading its holder until deadline, or, with none given,
// for claimWaitSeconds from the first look that finds it held. Empty on success, else why not,
// ending in then; held says whether another holds it.
std::string claim(ParallelPort &port, const timespec *deadline, const char *then, bool &held) {
    held = false;
    timespec until = deadline ? *deadline : timespec{};
    for (;;) {
        if (port.fd < 0 && !reopen(port))
            return describe(port.path, errno, nullptr);
        const std::string holder = holderOf(port);
        if (holder.empty()) {
            if (claimWithinASlice(port))
                return std::string();
            if (errno != EINTR)
                return port.path + ": cannot claim the port: " + std::strerror(errno);
        }
        const timespec time = now();
        if (!deadline && until.tv_sec == 0 && until.tv_nsec == 0)
            until = later(time, claimWaitSeconds * 1000000000L);
        else if (!before(time, until)) {
            held = true;
            return port.path + ": the port " + heldBy(holder, then);
        }
        const timespec pause = {0, pollNanoseconds};
        nanosleep(&pause, nullptr);
    }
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
    devPortLockdown = lockdownMode();
    const std::string lockdown =
        "the kernel is locked down (" + devPortLockdown + "), which forbids it even to root";
    problems.push_back(describe(path, error,
                                devPortLockdown.empty()
                                    ? "only root or a process with CAP_SYS_RAWIO may open it"
                                    : lockdown.c_str()));
}

// Checks that each parallel port can be claimed. With the I/O privilege over all of them the
// claims are kept, and a port another holds is refused for the run, since claiming it later
// would be a ppdev request made while holding the others. Otherwise each is let go at once,
// and a held one stays served: its calls wait for it. Returns the lines of the held ports.
Problems claimParallelPorts(Problems &problems) {
    bool keep = directEnd > 0;
    for (const ParallelPort &port : parallelPorts)
        keep = keep && port.ioAddress && port.base + registerCount <= static_cast<int>(directEnd);
    Problems held;
    const timespec deadline = later(now(), claimWaitSeconds * 1000000000L);
    for (auto port = parallelPorts.begin(); port != parallelPorts.end();) {
        bool isHeld = false;
        const std::string problem = claim(*port, &deadline, "start again", isHeld);
        if (problem.empty() && keep) {
            port->claimedForRun = true;
        } else if (problem.empty()) {
            ppdevRequest(port->fd, PPRELEASE, nullptr);
        } else if (isHeld) {
            held.push_back(problem);
            if (keep)
                port->refusal = problem;
        } else if (port->ioAddress) {
            // Not a port ppdev can serve: its registers are other ports, as if it were not there.
            problems.push_back(problem);
            close(port->fd);
            if (port->holderFd >= 0)
                close(port->holderFd);
            port = parallelPorts.erase(port);
            continue;
        } else {
            problems.push_back(problem);
            port->refusal = problem + ": it has no address in the PC's I/O space, and only "
                                      "ppdev reaches it";
        }
        ++port;
    }
    return held;
}

// What reach does off the direct path, out of its way.
[[gnu::noinline]] bool claimForTheCall(ParallelPort &port) {
    bool held = false;
    const std::string problem = claim(port, nullptr, "try again", held);
    if (!problem.empty())
        fail(problem);
    return problem.empty();
}

[[gnu::noinline]] uint32_t failedAccess(Access access, const std::string *device, int error) {
    return fail(std::string(access == Access::read ? "reading it" : "writing it") + " through " +
                (device ? *device : "in/out") + ": " + std::strerror(error));
}

// Makes one access to port along its route, claimed around it where the route needs it. Inline:
// on the direct path the whole call is a few instructions beside in or out.
[[gnu::always_inline]] inline uint32_t reach(uint16_t port, Access access, uint8_t &byte) {
    const Route route = routeTo(port, access);
    if (!route.method)
        return fail(route.refusal ? *route.refusal : unreachable(port, access));
    int fd = route.fd;
    if (route.claim) {
        if (!claimForTheCall(*route.claim))
            return 0;
        if (route.method == &ppdevAccess)
            fd = route.claim->fd; // the claim may have opened the device afresh
    }
    const bool done = access == Access::read ? route.method->read(fd, route.where, byte)
                                             : route.method->write(fd, route.where, byte);
    const int error = done ? 0 : errno;
    if (route.claim)
        ppdevRequest(route.claim->fd, PPRELEASE, nullptr);
    if (!done)
        return failedAccess(access, route.device, error);
    return succeed();
}

} // namespace

extern "C" {

WINIO_EXPORT uint32_t WINIO_CALL InitializeWinIo(void) {
    // Started twice, it starts afresh: a second claim of a port already claimed would fail.
    ShutdownWinIo();

    directEnd = grantDirectAccess();
    Problems problems;
    bool anyParallelPort = false;
    for (int number = 0; number < parallelPortCount; ++number)
        anyParallelPort = openParallelPort(number, problems) || anyParallelPort;
    if (!anyParallelPort) {
        const std::string cable = usbPrinterCable();
        problems.push_back(
            deviceRoot + "/dev/parportN: none found " +
            (cable.empty() ? "(is there a parallel port, and is the ppdev module loaded?)"
                           : "(" + cable +
                                 " is a USB printer cable, which prints but cannot drive single "
                                 "pins: a parallel port card or a USB adapter that the kernel's "
                                 "parport driver serves can)"));
    }
    Problems held;
    if (!parallelPorts.empty() && setUpClaimAlarm(problems))
        held = claimParallelPorts(problems);
    else
        for (ParallelPort &port : parallelPorts)
            port.refusal = "cannot claim the port: " + problems.back();
    openDevPort(problems);

    std::size_t served = 0;
    for (const ParallelPort &port : parallelPorts)
        served += port.refusal.empty() ? 1 : 0;
    const bool anyHeld = !held.empty();
    // A port held now is one its calls wait for (where the claims are not kept for the run,
    // it is served, and counted among the held); with nothing else to serve, the start says
    // who holds it.
    const bool anyFreePort = served > (directEnd > 0 ? 0 : held.size());
    if (directEnd > 0 || devPortFd >= 0 || anyFreePort) {
        everyParallelPortClaimedForRun = true;
        for (const ParallelPort &port : parallelPorts)
            everyParallelPortClaimedForRun = everyParallelPortClaimedForRun && port.claimedForRun;
        started = true;
        return succeed();
    }
    ShutdownWinIo();
    // The caller shows the reason (GetWinIoReason): a library that printed it too would say
    // everything twice. When a port is held, that is all that stands in the way of this user.
    std::string reason;
    for (const std::string &problem : anyHeld ? held : problems)
        reason += (reason.empty() ? "" : "\n") + problem;
    return fail(reason);
}

WINIO_EXPORT uint32_t WINIO_CALL GetPortVal(uint16_t port, uint32_t *value, uint8_t size) {
    if (!value)
        return fail("GetPortVal(" + hex(port) + "): no variable to read the byte into");
    if (size != 1)
        return fail("GetPortVal(" + hex(port) + ", size " + std::to_string(size) +
                    "): only a byte at a time (size 1) can be read");
    uint8_t byte = 0;
    if (!reach(port, Access::read, byte))
        return 0;
    *value = byte;
    return 1;
}

WINIO_EXPORT uint32_t WINIO_CALL SetPortVal(uint16_t port, uint32_t value, uint8_t size) {
    if (size != 1)
        return fail("SetPortVal(" + hex(port) + ", size " + std::to_string(size) +
                    "): only a byte at a time (size 1) can be written");
    uint8_t byte = static_cast<uint8_t>(value);
    return reach(port, Access::write, byte);
}

WINIO_EXPORT uint32_t WINIO_CALL GetWinIoReason(char *text, uint32_t size) {
    return copyWinIoReason(lastReason, text, size);
}

// The kernel's first parallel port, whether or not this process may reach it.
WINIO_EXPORT uint32_t WINIO_CALL GetWinIoFirstParallelPort(uint16_t *base) {
    if (!base)
        return fail("GetWinIoFirstParallelPort: no variable to put the base address in");
    ParallelPort first;
    std::string problem;
    if (!lowestParallelPortNumber(first.number, problem) || !readBaseAddress(first, problem))
        return fail(problem);
    *base = first.base;
    return succeed();
}

WINIO_EXPORT void WINIO_CALL ShutdownWinIo(void) {
    started = false;
    everyParallelPortClaimedForRun = false;
    // Closing a ppdev device releases its claim, and, unlike PPRELEASE, never waits behind
    // another program's claim.
    for (const ParallelPort &port : parallelPorts) {
        if (port.fd >= 0)
            close(port.fd);
        if (port.holderFd >= 0)
            close(port.holderFd);
    }
    parallelPorts.clear();
    takeDownClaimAlarm();
    dataInputDevices.clear();
    if (devPortFd >= 0)
        close(devPortFd);
    devPortFd = -1;
    devPortLockdown.clear();
    if (directEnd > 0)
        releaseDirectAccess();
    directEnd = 0;
}

} // extern "C"
