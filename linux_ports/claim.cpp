// A parallel port is shared, through the kernel's claim, with other programs, the kernel's
// printer driver and other users of this library, and the kernel's rules decide how:
// - ppdev runs one request at a time for the whole machine, and a PPCLAIM that sleeps for a
//   held port keeps that turn: every other ppdev request waits behind it, beyond any signal,
//   the holder's own release among them. So the library never claims a port that another
//   program holds: it reads the holder first, and while someone holds the port it looks again
//   every few milliseconds, for about two seconds.
// - Users of this library, threads of one process or other processes, never meet inside that
//   claim: each takes the port's lock within its process and then the device's lock, waited
//   for with the same bound, before it asks the kernel, and keeps both until it lets go.
// - The kernel's release lets go of the port before it saves the device's lines for its next
//   claim: a driver that claims the port in between (lp, at the start of its next write) has
//   its own lines saved for this device, STROBE among them in the middle of a byte, and the
//   device's next claim would drive them again and print that byte twice. So a device that
//   finds another holder straight after its release is closed, and the next call opens it
//   afresh and gives it the user's lines.
// - The printer driver, lp, lets go at the end of its current write() only when a claim waits
//   for it in the kernel, and needs no ppdev request to do so. So a port that lp holds is
//   claimed, and the claim sleeps until lp's write is out.
// - A claim cut short by a signal stays among the port's waiters, and the next release hands
//   it the port: closing the device or claiming again before that corrupts the kernel's list
//   of waiters (an oops in parport_claim, seen). So a claim runs with every signal blocked;
//   they are delivered when it returns. A stop or the freezer can still cut it short: after
//   lp, the hand-over shows in the holder's name, and the claim is made again once it has
//   come; after anything else it cannot be told apart from another program's, and the device
//   is given up (ParallelPort::lost).
// Two waits have no safe bound, and the kernel offers none: a claim that meets a program which
// claimed the ordinary way in the microseconds since the holder was read, and a printer driver
// that never reaches the end of its write.
#include "claim.h"

#include "access_methods.h"
#include "hardware.h"
#include "holder.h"
#include "reasons.h"
#include "turns.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <linux/ioctl.h>
#include <linux/ppdev.h>

namespace {

constexpr long nanosecondsPerMillisecond = 1000000;
// How often the holder's name is looked at again meanwhile.
constexpr long pollNanoseconds =
    claimWaitMilliseconds < 2 ? claimWaitMilliseconds * nanosecondsPerMillisecond : 2000000;
// How often the device's lock is tried again. Another user of the library keeps it for one
// access, microseconds: a waiter that looked every few milliseconds would come too late too
// often.
constexpr long lockPollNanoseconds = 100000;

// The device's lock is a lock on its byte 0 (an open file description's lock, which goes with
// the open device as flock's does, and locks nothing in it); a user that waits for it keeps a
// shared lock on byte 1 meanwhile.
constexpr off_t lockByte = 0;
constexpr off_t waitersByte = 1;

constexpr int heldByAnother = -1;

const char *const lostReason =
    "the kernel cut short a claim of the port while it waited for another program (this "
    "program was stopped or frozen), and cannot say whether it has handed the port over "
    "since: claiming it again or letting go of it could corrupt the kernel's list of the "
    "port's waiters, so it stays as it is until this program ends";

timespec now() {
    timespec time = {};
    clock_gettime(CLOCK_MONOTONIC, &time);
    return time;
}

bool before(const timespec &a, const timespec &b) {
    return a.tv_sec < b.tv_sec || (a.tv_sec == b.tv_sec && a.tv_nsec < b.tv_nsec);
}

void pause(long nanoseconds = pollNanoseconds) {
    const timespec interval = {0, nanoseconds};
    nanosleep(&interval, nullptr);
}

struct flock oneByte(short type, off_t byte) {
    struct flock range = {};
    range.l_type = type;
    range.l_whence = SEEK_SET;
    range.l_start = byte;
    range.l_len = 1;
    return range;
}

bool lockRange(int fd, short type, off_t byte) {
    struct flock range = oneByte(type, byte);
    return fcntl(fd, F_OFD_SETLK, &range) == 0;
}

// A lock that another holds: POSIX lets either error say so.
bool heldElsewhere(int error) {
    return error == EAGAIN || error == EACCES;
}

// Whether another user keeps the waiters' byte; yes when the kernel cannot say, so that the
// lock is then only taken as a waiter takes it.
bool othersWait(int fd) {
    struct flock range = oneByte(F_WRLCK, waitersByte);
    return fcntl(fd, F_OFD_GETLK, &range) != 0 || range.l_type != F_UNLCK;
}

void unlockDevice(int fd) {
    lockRange(fd, F_UNLCK, lockByte);
}

// The device's lock, between this library's users in different processes (threads of one
// process share it, and take turns). A user that finds it taken, or others waiting, waits
// among them and looks only after a pause: a program that lets go and calls again at once
// would otherwise take it back, every time, microseconds before a waiter's next look. 0 once
// taken, EWOULDBLOCK when others kept it until deadline, or the system's error.
int lockDevice(int fd, Deadline &deadline) {
    if (!othersWait(fd)) {
        if (lockRange(fd, F_WRLCK, lockByte))
            return 0;
        if (!heldElsewhere(errno))
            return errno;
    }
    if (!lockRange(fd, F_RDLCK, waitersByte))
        return errno;
    int error = EWOULDBLOCK;
    while (before(now(), deadline.time())) {
        pause(lockPollNanoseconds);
        if (lockRange(fd, F_WRLCK, lockByte)) {
            error = 0;
            break;
        }
        if (!heldElsewhere(errno)) {
            error = errno;
            break;
        }
    }
    lockRange(fd, F_UNLCK, waitersByte);
    return error;
}

// The holder, read with every signal blocked, and when it lets the port be claimed, PPCLAIM
// straight after: the fewer the instructions between the two, the narrower the window in which
// another program's claim can come first. 0 once claimed, heldByAnother while another holds
// the port, or the system's error; holder says who held it.
int lookAndClaim(ParallelPort &port, std::string &holder) {
    sigset_t everything, previous;
    sigfillset(&everything);
    pthread_sigmask(SIG_BLOCK, &everything, &previous);
    holder = holderOf(port);
    int error = heldByAnother;
    if (holder.empty() || isPrinterDriver(holder))
        error = ppdevRequest(port.fd, PPCLAIM, nullptr) == 0 ? 0 : errno;
    while (error == EINTR) {
        if (!isPrinterDriver(holder)) {
            port.lost = true;
            break;
        }
        // lp hands the port to its first waiter, this device, when it lets go; the claim then
        // finds the device the owner, and returns at once.
        while (isPrinterDriver(holderOf(port)))
            pause();
        error = ppdevRequest(port.fd, PPCLAIM, nullptr) == 0 ? 0 : errno;
    }
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    return error;
}

// The kernel's claim, then the device's lock; the call's turn goes on. A device that another
// holder may have had its lines saved for is given up (see above).
bool letGo(ParallelPort &port) {
    const bool released = ppdevRequest(port.fd, PPRELEASE, nullptr) == 0;
    const int error = errno;
    if (released && !holderOf(port).empty()) {
        closeDevice(port.fd);
        port.fd = -1;
    } else {
        unlockDevice(port.fd);
    }
    errno = error;
    return released;
}

// In the call's turn. A lost device keeps its lock, and the library's other users
// keep away from the port.
std::string claimInUse(ParallelPort &port, Deadline &deadline, const char *then, bool &held) {
    if (port.lost)
        return port.path + ": " + lostReason;
    if (port.fd < 0) {
        port.fd = openSystemFile(port.path.c_str(), O_RDWR | O_CLOEXEC);
        if (port.fd < 0)
            return describe(port.path, errno, nullptr);
        port.freshDevice = true;
    }
    for (;;) {
        const int locked = lockDevice(port.fd, deadline);
        if (locked == EWOULDBLOCK) {
            held = true;
            return port.path + ": the port " + heldBy(holderOf(port), then);
        }
        if (locked != 0)
            return port.path + ": cannot lock the device: " + std::strerror(locked);
        std::string holder;
        const int error = lookAndClaim(port, holder);
        if (error != heldByAnother) {
            if (port.lost)
                return port.path + ": " + lostReason;
            if (error != 0) {
                unlockDevice(port.fd);
                return port.path + ": cannot claim the port: " + std::strerror(error);
            }
            // A device opened afresh drives the lines the driver starts with.
            const bool fresh = port.freshDevice;
            port.freshDevice = false;
            if (!fresh || port.userLines < 0 || setLines(port, std::uint8_t(port.userLines)))
                return std::string();
            const std::string problem = port.path +
                                        ": cannot set the direction and control "
                                        "lines again on the device opened afresh: " +
                                        std::strerror(errno);
            letGo(port);
            return problem;
        }
        unlockDevice(port.fd);
        if (!before(now(), deadline.time())) {
            held = true;
            return port.path + ": the port " + heldBy(holder, then);
        }
        pause();
    }
}

} // namespace

std::string claimWaitText() {
    if (claimWaitMilliseconds % 1000 == 0)
        return std::to_string(claimWaitMilliseconds / 1000) + " seconds";
    return std::to_string(claimWaitMilliseconds) + " milliseconds";
}

const timespec &Deadline::time() {
    if (m_set)
        return m_time;
    m_time = now();
    m_time.tv_sec += claimWaitMilliseconds / 1000;
    m_time.tv_nsec += claimWaitMilliseconds % 1000 * nanosecondsPerMillisecond;
    if (m_time.tv_nsec >= 1000000000) {
        m_time.tv_nsec -= 1000000000;
        ++m_time.tv_sec;
    }
    m_set = true;
    return m_time;
}

std::string claimPort(ParallelPort &port, Deadline &deadline, const char *then, bool &held) {
    held = false;
    if (!takeTurn(port.turns, deadline)) {
        held = true;
        return port.path + ": the port " + heldBy(holderOf(port), then);
    }
    const std::string problem = claimInUse(port, deadline, then, held);
    if (!problem.empty())
        endTurn(port.turns);
    return problem;
}

void keepForTheRun(ParallelPort &port) {
    unlockDevice(port.fd);
    endTurn(port.turns);
}

bool releasePort(ParallelPort &port) {
    const bool released = letGo(port);
    const int error = errno;
    endTurn(port.turns);
    errno = error;
    return released;
}
