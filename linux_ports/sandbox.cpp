// The sandboxed library runs on the machine that builds, whose real ports it must never touch:
// it has no in or out instruction, never asks for the privilege, and uses a plain file only,
// so that a device or a link to one planted in the sandbox folder reaches nothing.
//
// It stands in for the kernel on those files, as far as the tests of the library need:
// - The I/O privilege, when <root>/io_privilege names the first port it does not cover (1024
//   as ioperm gives, 65536 as iopl does): in and out then read and write <root>/dev/port. As
//   the kernel does, it gives the privilege to each thread on its own, and one that uses in or
//   out without it is ended.
// - The parallel port driver: a file of at least three bytes is a port (its data, status and
//   control registers), and its holder is what <root>/proc/sys/dev/parport/parportN/
//   devices/active says. A claim of a port that names a holder sleeps until it names none or
//   the claiming device (the holder let go and handed it the port), or until a signal the
//   thread lets through comes; meanwhile it names itself in devices/waiting, where a test that
//   stands for the printer driver sees that a claim waits for it, as lp's preempt callback does. A
//   claim granted names ppdevN in devices/active, a release none again (each file only where a test
//   made it). A new device starts with the control lines at 0C and the data lines driving; each
//   keeps its own from its release to its next claim, saved, as the kernel saves them, after
//   the port is let go (a holder that claims it in between, which a test names in
//   devices/claims_in_release, has its own lines saved for the device); a request needs a claim.
// - The sandbox ends the process, loudly, where the kernel would hang or be corrupted: a claim
//   that would sleep while a ppdev device holds the port (here, another user of the library:
//   the tests never make the library claim a port they say another program holds); and, for
//   a claim cut short by a signal, which leaves the device among the waiters, claiming it
//   again before the hand-over or closing it at all. The kernel also cuts a claim short when the
//   process is stopped and continued, whatever the signals blocked: here a SIGCONT that waits,
//   blocked, does.
#include "hardware.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <linux/ioctl.h>
#include <linux/ppdev.h>
#include <poll.h>
#include <pthread.h>
#include <string>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// What the kernel keeps for one open device.
struct Device {
    int fd = -1;
    bool claimed = false;
    bool waiting = false; // among the port's waiters, after a claim cut short
    bool fresh = true;
    unsigned char control = 0x0C; // the driver's initial state: data lines driving
};
Device devices[64];
pthread_mutex_t devicesLock = PTHREAD_MUTEX_INITIALIZER;

thread_local std::uint32_t privilegeEnd = 0;

constexpr unsigned char directionBit = 0x20;

// What the real kernel would have made of the library's fault, seen at once.
[[noreturn]] void endProcess(const char *why) {
    std::fprintf(stderr, "sandbox: %s\n", why);
    std::abort();
}

// The device open as fd, made on first use; null when the table is full.
Device *deviceOf(int fd) {
    Device *unused = nullptr;
    for (Device &device : devices) {
        if (device.fd == fd)
            return &device;
        if (device.fd < 0 && !unused)
            unused = &device;
    }
    if (unused) {
        *unused = Device();
        unused->fd = fd;
    }
    return unused;
}

// A child of fork holds copies of the parent's devices, which are the parent's to claim and
// release: its own table starts empty. Made at load, before the library registers its own.
[[gnu::constructor]] void forgetDevicesInAChild() {
    pthread_atfork(nullptr, nullptr, [] {
        devicesLock = PTHREAD_MUTEX_INITIALIZER;
        for (Device &device : devices)
            device = Device();
    });
}

// The holder file of the port whose device fd is open, from the device's name.
std::string holderFileOf(int fd) {
    char target[4096] = {};
    const std::string link = "/proc/self/fd/" + std::to_string(fd);
    const ssize_t length = readlink(link.c_str(), target, sizeof target - 1);
    std::string name(target, length > 0 ? static_cast<std::size_t>(length) : 0);
    const std::size_t digits = name.find_last_not_of("0123456789") + 1;
    if (digits == name.size())
        return std::string();
    return std::string(LINUX_PORTS_DEVICE_ROOT) + "/proc/sys/dev/parport/parport" +
           name.substr(digits) + "/devices/active";
}

// The kernel makes each change of its files whole, and a reader sees one state or the next.
// Here each file is read and rewritten under its lock (flock), which the tests that stand for
// the other holders take too, and a claim looks at the holder and changes it under the lock of
// devices/active held across, as one step. The thread's signals wait meanwhile, as they would
// for a system call: a handler that read the file would otherwise wait for its own thread.
class LockedFile {
public:
    LockedFile(const std::string &path, int flags, int lock) {
        sigset_t everything;
        sigfillset(&everything);
        pthread_sigmask(SIG_BLOCK, &everything, &m_signals);
        m_fd = path.empty() ? -1 : openSystemFile(path.c_str(), flags | O_CLOEXEC);
        while (m_fd >= 0 && flock(m_fd, lock) != 0 && errno == EINTR) {
        }
    }
    ~LockedFile() {
        if (m_fd >= 0)
            close(m_fd);
        pthread_sigmask(SIG_SETMASK, &m_signals, nullptr);
    }
    LockedFile(const LockedFile &) = delete;
    LockedFile &operator=(const LockedFile &) = delete;

    int fd() const { return m_fd; }
    // Its text without the line's end; nothing when the file is not there.
    std::string text() const {
        char text[64] = {};
        const ssize_t length = m_fd >= 0 ? pread(m_fd, text, sizeof text - 1, 0) : 0;
        std::string line(text, length > 0 ? static_cast<std::size_t>(length) : 0);
        while (!line.empty() && (line.back() == '\n' || line.back() == ' '))
            line.pop_back();
        return line;
    }
    // Only a file that is there is written: a test that makes none has no holder.
    void rewrite(const std::string &line) const {
        const std::string text = line + "\n";
        if (m_fd >= 0 && (ftruncate(m_fd, 0) != 0 || pwrite(m_fd, text.data(), text.size(), 0) < 0))
            std::perror("sandbox: a devices file");
    }

private:
    int m_fd = -1;
    sigset_t m_signals;
};

std::string holderIn(const LockedFile &active) {
    const std::string name = active.text();
    return name == "none" ? std::string() : name;
}

// Another file of the port's devices folder, beside its holder file.
std::string devicesFileOf(const std::string &holderFile, const char *name) {
    return holderFile.empty() ? holderFile : holderFile.substr(0, holderFile.rfind('/') + 1) + name;
}

std::string waitingFileOf(const std::string &holderFile) {
    return devicesFileOf(holderFile, "waiting");
}

std::string deviceName(const std::string &holderFile) {
    const std::size_t end = holderFile.rfind("/devices/active");
    const std::size_t start = holderFile.rfind("parport", end);
    if (end == std::string::npos || start == std::string::npos)
        return std::string();
    return "ppdev" + holderFile.substr(start + 7, end - start - 7);
}

bool continuedWhileBlocked() {
    sigset_t pending;
    return sigpending(&pending) == 0 && sigismember(&pending, SIGCONT) == 1;
}

// With the lock of the holder file held.
void grant(int fd, Device &device, const LockedFile &active, const std::string &holderFile) {
    unsigned char control = device.fresh ? 0x0C : device.control;
    pwrite(fd, &control, 1, 2);
    device.fresh = false;
    device.claimed = true;
    device.waiting = false;
    active.rewrite(deviceName(holderFile));
    LockedFile(waitingFileOf(holderFile), O_WRONLY, LOCK_EX).rewrite("");
}

// With devicesLock held; it is let go while the claim sleeps. A holder that lets go hands the
// port to the waiting device at once: the holder file then names it, or none.
int claim(int fd, Device *&device) {
    if (device->claimed) {
        errno = EINVAL; // "you've already got it"
        return -1;
    }
    const std::string holderFile = holderFileOf(fd);
    const std::string name = deviceName(holderFile);
    {
        const LockedFile active(holderFile, O_RDWR, LOCK_EX);
        const std::string holder = holderIn(active);
        if (device->waiting && !holder.empty() && holder != name)
            endProcess("a second PPCLAIM on a device still among the waiters: the kernel's list "
                       "of waiters would be corrupted");
        if (!device->waiting && holder.rfind("ppdev", 0) == 0)
            endProcess("a PPCLAIM that sleeps while another ppdev device holds the port: every "
                       "ppdev request on the machine waits behind it, the holder's release among "
                       "them");
        if (device->waiting || holder.empty()) {
            grant(fd, *device, active, holderFile);
            return 0;
        }
        device->waiting = true;
        LockedFile(waitingFileOf(holderFile), O_WRONLY, LOCK_EX).rewrite(name);
    }
    for (;;) {
        pthread_mutex_unlock(&devicesLock);
        const timespec slice = {0, 1000000};
        const bool interrupted =
            ppoll(nullptr, 0, &slice, nullptr) < 0 ? errno == EINTR : continuedWhileBlocked();
        pthread_mutex_lock(&devicesLock);
        device = deviceOf(fd);
        if (interrupted) {
            errno = EINTR;
            return -1;
        }
        const LockedFile active(holderFile, O_RDWR, LOCK_EX);
        const std::string now = holderIn(active);
        if (now.empty() || now == name) {
            grant(fd, *device, active, holderFile);
            return 0;
        }
    }
}

// A holder that a test names in devices/claims_in_release, with the control lines it drives
// ("lp 0D"), claims the port once, between a release's letting go and its saving of the lines.
void claimInRelease(int fd, const std::string &holderFile) {
    const LockedFile claimant(devicesFileOf(holderFile, "claims_in_release"), O_RDWR, LOCK_EX);
    const std::string text = claimant.text();
    const std::size_t space = text.find(' ');
    if (space == std::string::npos)
        return;
    const auto control =
        static_cast<unsigned char>(std::stoul(text.substr(space + 1), nullptr, 16));
    LockedFile(holderFile, O_WRONLY, LOCK_EX).rewrite(text.substr(0, space));
    pwrite(fd, &control, 1, 2);
    claimant.rewrite("");
}

// As the kernel's, it lets go of the port before it saves the device's lines.
int release(int fd, Device &device) {
    if (!device.claimed) {
        errno = EINVAL;
        return -1;
    }
    device.claimed = false;
    const std::string holderFile = holderFileOf(fd);
    LockedFile(holderFile, O_WRONLY, LOCK_EX).rewrite("none");
    claimInRelease(fd, holderFile);
    pread(fd, &device.control, 1, 2);
    return 0;
}

// The registers' requests, on a claimed device.
int registers(int fd, unsigned long request, void *argument) {
    auto *byte = static_cast<unsigned char *>(argument);
    unsigned char control = 0;
    switch (request) {
    case PPRDATA:
        return pread(fd, byte, 1, 0) == 1 ? 0 : -1;
    case PPRSTATUS:
        return pread(fd, byte, 1, 1) == 1 ? 0 : -1;
    case PPWDATA:
        return pwrite(fd, byte, 1, 0) == 1 ? 0 : -1;
    case PPRCONTROL:
        if (pread(fd, &control, 1, 2) != 1)
            return -1;
        *byte = control & 0x0F;
        return 0;
    case PPWCONTROL:
    case PPDATADIR:
        if (pread(fd, &control, 1, 2) != 1)
            return -1;
        if (request == PPWCONTROL)
            control = static_cast<unsigned char>((control & ~0x0F) | (*byte & 0x0F));
        else
            control =
                *static_cast<int *>(argument) ? control | directionBit : control & ~directionBit;
        return pwrite(fd, &control, 1, 2) == 1 ? 0 : -1;
    default:
        errno = ENOTTY;
        return -1;
    }
}

} // namespace

std::uint32_t grantDirectAccess() {
    const std::string granted =
        LockedFile(LINUX_PORTS_DEVICE_ROOT "/io_privilege", O_RDONLY, LOCK_SH).text();
    if (granted.empty()) {
        errno = EPERM;
        return 0;
    }
    privilegeEnd = static_cast<std::uint32_t>(std::stoul(granted));
    return privilegeEnd;
}

void releaseDirectAccess() {
    privilegeEnd = 0;
}

// The I/O space, opened for each access: a test may make the folder afresh at any time.
void inOrOut(std::uint16_t port, std::uint8_t &value, bool out) {
    if (port >= privilegeEnd)
        endProcess("in or out without the I/O privilege: the kernel ends the process");
    const int space = openSystemFile(LINUX_PORTS_DEVICE_ROOT "/dev/port", O_RDWR | O_CLOEXEC);
    const ssize_t done = space < 0 ? -1
                         : out     ? pwrite(space, &value, 1, port)
                                   : pread(space, &value, 1, port);
    if (space >= 0)
        close(space);
    if (done != 1)
        endProcess("in or out on a sandbox without a dev/port file to stand for the ports");
}

void directRead(std::uint16_t port, std::uint8_t &value) {
    inOrOut(port, value, false);
}

void directWrite(std::uint16_t port, std::uint8_t value) {
    inOrOut(port, value, true);
}

// Opening a device can itself act on the hardware (a watchdog arms, a serial line raises DTR),
// and opening a FIFO can block. So the path is first opened with O_PATH, which reaches the
// file without opening it for anything, and only a plain file is then opened for real, through
// that descriptor: what was looked at is what is opened, even if the path changes meanwhile.
int openSystemFile(const char *path, int flags) {
    const int located = open(path, O_PATH | O_CLOEXEC);
    if (located < 0)
        return -1;
    struct stat file = {};
    if (fstat(located, &file) != 0 || !S_ISREG(file.st_mode)) {
        close(located);
        errno = EMEDIUMTYPE; // "Wrong medium type": not a plain file
        return -1;
    }
    const std::string reopen = "/proc/self/fd/" + std::to_string(located);
    const int fd = open(reopen.c_str(), flags);
    const int error = errno;
    close(located);
    errno = error;
    return fd;
}

void closeDevice(int fd) {
    pthread_mutex_lock(&devicesLock);
    for (Device &device : devices) {
        if (device.fd != fd)
            continue;
        if (device.waiting)
            endProcess(
                "a device closed while still among the waiters: the kernel's list of waiters "
                "would be corrupted");
        if (device.claimed)
            release(fd, device);
        device = Device();
    }
    pthread_mutex_unlock(&devicesLock);
    close(fd);
}

// A reader of its own, for each read: threads share the library's descriptor, and one's unlock
// would let go of the lock another reads under.
ssize_t readSystemFile(int fd, char *text, std::size_t size) {
    const LockedFile file("/proc/self/fd/" + std::to_string(fd), O_RDONLY, LOCK_SH);
    return file.fd() >= 0 ? pread(file.fd(), text, size, 0) : -1;
}

int ppdevRequest(int fd, unsigned long request, void *argument) {
    struct stat file = {};
    if (fstat(fd, &file) != 0)
        return -1;
    if (file.st_size < 3) {
        errno = ENOTTY;
        return -1;
    }
    pthread_mutex_lock(&devicesLock);
    Device *device = deviceOf(fd);
    int result = -1;
    if (!device)
        errno = EMFILE;
    else if (request == PPCLAIM)
        result = claim(fd, device);
    else if (request == PPRELEASE)
        result = release(fd, *device);
    else if (!device->claimed)
        errno = EINVAL; // "claim the port first"
    else
        result = registers(fd, request, argument);
    const int error = errno;
    pthread_mutex_unlock(&devicesLock);
    errno = error;
    return result;
}
