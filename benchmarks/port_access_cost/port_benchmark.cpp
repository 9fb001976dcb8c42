// The cost of one port access through the hardware library, on each of its paths, beside the
// bare operation of that path in the same run, inside the emulated PC:
//   port_benchmark direct | ppdev | devport
// direct runs as root; ppdev as a member of the lp group; devport as root, after making
// ioperm, iopl and ioctl fail for itself, so that /dev/port is the library's only way. The
// library's function is called through its address, as the binding's slot holds it, and also
// through the binding (PortIo), as the window calls it. On the ppdev path the library claims
// the port around each access, so the bare operation is the same three requests: PPCLAIM, the
// access, PPRELEASE. Rounds of bare and library calls alternate; the medians are printed, and
// the spread of the ratio over the rounds, one line per operation:
//   PORTCOST <path> <operation> <bare ns> <library ns> <ratio> <through the binding ns> <ratio>
//            <library ratio min> <max> <binding ratio min> <max>
#include "bare_operations.h"
#include "deny_system_calls.h"
#include "port_io.h"
#include "winio.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <dlfcn.h>
#include <fcntl.h>
#include <limits.h>
#include <linux/ppdev.h>
#include <pthread.h>
#include <string>
#include <sys/io.h>
#include <sys/ioctl.h>
#include <sys/syscall.h>
#include <unistd.h>
#include <vector>

namespace {

constexpr std::uint16_t dataPort = 0x378;
constexpr std::uint16_t statusPort = 0x379;
constexpr int rounds = 21;

// What the bare operations need, set up as a program without the library would.
int openDirect() {
    return ioperm(dataPort, 3, 1) == 0 ? 0 : -1;
}
void closeDirect(int) {
    ioperm(dataPort, 3, 0);
}
int openPpdev() {
    return open("/dev/parport0", O_RDWR);
}
int openDevPort() {
    return open("/dev/port", O_RDWR);
}
void closeFd(int fd) {
    close(fd);
}

struct Path {
    const char *name;
    int (*openBare)();
    void (*closeBare)(int);
    int (*bareRead)(int, unsigned short);
    int (*bareWrite)(int, unsigned short, unsigned char);
    const char *bareReadName;
    const char *bareWriteName;
    long calls;
};

constexpr Path paths[] = {
    {"direct", openDirect, closeDirect, bare_inb, bare_outb, "inb", "outb", 200000},
    {"ppdev", openPpdev, closeFd, bare_ppdev_claimed_read_status, bare_ppdev_claimed_write_data,
     "PPCLAIM, PPRSTATUS, PPRELEASE", "PPCLAIM, PPWDATA, PPRELEASE", 20000},
    {"devport", openDevPort, closeFd, bare_pread, bare_pwrite, "pread", "pwrite", 20000},
};

double now() {
    timespec time = {};
    clock_gettime(CLOCK_MONOTONIC, &time);
    return static_cast<double>(time.tv_sec) * 1e9 + static_cast<double>(time.tv_nsec);
}

template <typename Call> double nanosecondsPerCall(long calls, long &failures, Call call) {
    const double start = now();
    for (long i = 0; i < calls; ++i)
        failures += call(i) ? 0 : 1;
    return (now() - start) / static_cast<double>(calls);
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// The ratio of each round's library figure to the same round's bare one.
std::vector<double> ratios(const std::vector<double> &library, const std::vector<double> &bare) {
    std::vector<double> each;
    for (std::size_t i = 0; i < library.size(); ++i)
        each.push_back(library[i] / bare[i]);
    std::sort(each.begin(), each.end());
    return each;
}

[[noreturn]] void fail(const std::string &why) {
    std::printf("PORTCOST FAILED: %s\n", why.c_str());
    std::exit(1);
}

// The library the binding loaded, WinIo.dll beside this program, and one of its functions.
template <typename Function> Function libraryFunction(const char *name) {
    char executable[PATH_MAX] = {};
    if (readlink("/proc/self/exe", executable, sizeof executable - 1) <= 0)
        fail("no /proc/self/exe");
    std::string path = executable;
    path.erase(path.rfind('/') + 1);
    path += "WinIo.dll";
    void *library = dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD);
    void *address = library ? dlsym(library, name) : nullptr;
    if (!address)
        fail(path + " has no " + name);
    return reinterpret_cast<Function>(address);
}

struct Costs {
    std::vector<double> bare, library, binding;
};

void print(const char *path, const char *operation, const char *bareName, const Costs &costs) {
    const double bare = median(costs.bare);
    const double library = median(costs.library);
    const double binding = median(costs.binding);
    const std::vector<double> libraryRatios = ratios(costs.library, costs.bare);
    const std::vector<double> bindingRatios = ratios(costs.binding, costs.bare);
    std::printf("PORTCOST %s %s %.1f %.1f %.3f %.1f %.3f %.3f %.3f %.3f %.3f\n", path, operation,
                bare, library, library / bare, binding, binding / bare, libraryRatios.front(),
                libraryRatios.back(), bindingRatios.front(), bindingRatios.back());
    std::printf("%-8s %s %7.1f ns, bare %s %7.1f ns: ratio %.2f (rounds %.2f-%.2f), %.2f through "
                "the binding (%.2f-%.2f)\n",
                path, operation, library, bareName, bare, library / bare, libraryRatios.front(),
                libraryRatios.back(), binding / bare, bindingRatios.front(), bindingRatios.back());
}

// What the library adds to the bare requests on the ppdev path, each part alone: the read of
// the port's holder, the device's lock taken and let go (a look for waiters, byte 0 locked and
// unlocked, open file description locks), the signals blocked and restored around the holder's
// read and the claim; then the whole sequence written bare: the lock, the signals blocked, the
// holder read, PPCLAIM, the signals restored, PPRSTATUS, PPRELEASE, the holder read again, the
// lock let go.
bool lockByte(int fd, int request, short type, off_t byte) {
    struct flock range = {};
    range.l_type = type;
    range.l_whence = SEEK_SET;
    range.l_start = byte;
    range.l_len = 1;
    return fcntl(fd, request, &range) == 0 && (request != F_OFD_GETLK || range.l_type == F_UNLCK);
}

bool lockDevice(int fd) {
    return lockByte(fd, F_OFD_GETLK, F_WRLCK, 1) && lockByte(fd, F_OFD_SETLK, F_WRLCK, 0);
}

bool unlockDevice(int fd) {
    return lockByte(fd, F_OFD_SETLK, F_UNLCK, 0);
}

void printPpdevParts(long calls) {
    const int holder = open("/proc/sys/dev/parport/parport0/devices/active", O_RDONLY);
    if (holder < 0)
        fail(std::string("cannot open the holder's file: ") + std::strerror(errno));
    const int fd = openPpdev();
    if (fd < 0)
        fail(std::string("cannot open /dev/parport0: ") + std::strerror(errno));
    sigset_t everything, previous;
    sigfillset(&everything);
    long failures = 0;
    std::vector<double> look, lock, mask, sequence;
    for (int round = 0; round < rounds; ++round) {
        sequence.push_back(nanosecondsPerCall(calls, failures, [&](long) {
            char name[64];
            unsigned char status = 0;
            const bool locked = lockDevice(fd);
            pthread_sigmask(SIG_BLOCK, &everything, &previous);
            const bool free = pread(holder, name, sizeof name, 0) > 0 && name[0] == 'n';
            const bool claimed = ioctl(fd, PPCLAIM) == 0;
            pthread_sigmask(SIG_SETMASK, &previous, nullptr);
            const bool read = ioctl(fd, PPRSTATUS, &status) == 0;
            const bool released = ioctl(fd, PPRELEASE) == 0;
            const bool stillFree = pread(holder, name, sizeof name, 0) > 0 && name[0] == 'n';
            return locked && free && claimed && read && released && stillFree && unlockDevice(fd);
        }));
        look.push_back(nanosecondsPerCall(calls, failures, [&](long) {
            char name[64];
            return pread(holder, name, sizeof name, 0) > 0;
        }));
        lock.push_back(nanosecondsPerCall(
            calls, failures, [&](long) { return lockDevice(fd) && unlockDevice(fd); }));
        mask.push_back(nanosecondsPerCall(calls, failures, [&](long) {
            return pthread_sigmask(SIG_BLOCK, &everything, &previous) == 0 &&
                   pthread_sigmask(SIG_SETMASK, &previous, nullptr) == 0;
        }));
    }
    close(holder);
    close(fd);
    if (failures)
        fail("the ppdev parts failed");
    std::printf("PORTPARTS %.1f %.1f %.1f %.1f\n", median(look), median(lock), median(mask),
                median(sequence));
    std::printf("ppdev parts: the holder's name read %.1f ns, the device's lock taken and let go "
                "%.1f ns, the signals blocked and restored %.1f ns; the whole sequence written "
                "bare %.1f ns\n",
                median(look), median(lock), median(mask), median(sequence));
}

} // namespace

int main(int argc, char *argv[]) {
    const std::string which = argc > 1 ? argv[1] : "";
    const Path *path = nullptr;
    for (const Path &candidate : paths)
        path = which == candidate.name ? &candidate : path;
    if (!path) {
        std::fprintf(stderr, "usage: port_benchmark direct|ppdev|devport\n");
        return 2;
    }
    if (which == "devport" && !denySystemCalls({SYS_ioperm, SYS_iopl, SYS_ioctl}))
        fail(std::string("seccomp: ") + std::strerror(errno));

    Costs reads, writes;
    long failures = 0;
    GetPortValFunction getPortVal = nullptr;
    SetPortValFunction setPortVal = nullptr;
    for (int round = 0; round < rounds; ++round) {
        const int fd = path->openBare();
        if (fd < 0)
            fail(std::string("cannot set up the bare ") + path->name + ": " + std::strerror(errno));
        reads.bare.push_back(nanosecondsPerCall(
            path->calls, failures, [&](long) { return path->bareRead(fd, statusPort) >= 0; }));
        writes.bare.push_back(nanosecondsPerCall(path->calls, failures, [&](long i) {
            return path->bareWrite(fd, dataPort, static_cast<unsigned char>(i)) == 1;
        }));
        path->closeBare(fd);

        if (!PortIo::InitializeWinIo())
            fail("InitializeWinIo is false");
        if (!getPortVal) {
            getPortVal = libraryFunction<GetPortValFunction>("GetPortVal");
            setPortVal = libraryFunction<SetPortValFunction>("SetPortVal");
        }
        reads.library.push_back(nanosecondsPerCall(path->calls, failures, [&](long) {
            std::uint32_t value = 0;
            return (getPortVal(statusPort, &value, 1) & 0xFFFF) != 0;
        }));
        writes.library.push_back(nanosecondsPerCall(path->calls, failures, [&](long i) {
            return (setPortVal(dataPort, static_cast<std::uint32_t>(i & 0xFF), 1) & 0xFFFF) != 0;
        }));
        reads.binding.push_back(nanosecondsPerCall(path->calls, failures, [](long) {
            std::uint32_t value = 0;
            return PortIo::GetPortVal(statusPort, &value, 1);
        }));
        writes.binding.push_back(nanosecondsPerCall(path->calls, failures, [](long i) {
            return PortIo::SetPortVal(dataPort, static_cast<std::uint32_t>(i & 0xFF), 1);
        }));
        PortIo::ShutdownWinIo();
    }
    if (failures)
        fail(std::to_string(failures) + " calls failed");

    print(path->name, "GetPortVal(379)", path->bareReadName, reads);
    print(path->name, "SetPortVal(378)", path->bareWriteName, writes);
    if (which == "ppdev")
        printPpdevParts(path->calls);
    return 0;
}
