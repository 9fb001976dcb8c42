// The hardware library under stress on the emulated PC: one table of rows, each a situation a
// hardware hacker makes (two programs on one port, a print job beside calls, threads, fork,
// blocked signals, a handler of the program's own, root beside a port without an I/O address):
//   stress_table ROW LIBRARY SECONDS
// (stress_table rows lists the rows) run as root, with /dev/port open on descriptor 3, by the
// guest's init script, which sets up the ports and drivers each row needs. A row's users are
// processes of their own that load LIBRARY by its path, as the program loads its WinIo.dll, as
// members of lp (uid 1000, groups 1000 and 7) or as root where the row says, and call it for
// SECONDS. This process watches them: a row passes when no call fails (or, where the row allows it,
// is refused with a reason that says why), no call takes a second or more, every byte read is what
// it must be, the kernel logs no Oops, BUG or "forgot to release", no process stays in state D for
// a second, and each user ends well. It prints one verdict,
//   STRESS <row>: ok: <figures>          or     STRESS <row>: FAILED: <what>; <figures>
// with the kernel's lines of concern as STRESS-KERNEL lines, and exits with 0, 1 when the row
// failed, or 3 when the row left the kernel unfit for another (an Oops, a process that no signal
// ends): the guest is then booted afresh for the rows after it.
#include "winio.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <functional>
#include <grp.h>
#include <linux/ppdev.h>
#include <map>
#include <new>
#include <string>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

constexpr std::uint16_t dataPort = 0x378;
constexpr std::uint16_t statusPort = 0x379;
constexpr std::uint16_t controlPort = 0x37A;
// Where the port whose base address is faked as 0 really is: the kernel's parport1.
constexpr std::uint16_t portWithoutAddress = 0x278;
constexpr int referenceFd = 3; // /dev/port, opened by root

constexpr long millisecond = 1000000;
constexpr long second = 1000 * millisecond;
// What a call may take at most: a user who clicks waits no longer.
constexpr long callBound = second;
// A call still running after this is one that never returns.
constexpr long hungCall = 10 * second;
// How long the users have, once told to stop, to end their calls and stop the library.
constexpr long endingGrace = 20 * second;
// A process in D this long waits for something that is not coming soon.
constexpr long uninterruptibleBound = second;
constexpr long samplePeriod = 50 * millisecond;

// Control register: INIT and SELECT IN set is the port driver's idle state; bit 5 turns the
// data lines to input. The lines-kept row sets AUTOFD and clears SELECT IN, so that a reset to
// the idle state shows.
constexpr int idleControl = 0x0C;
constexpr int inputWithOwnLines = 0x26;

long now() {
    timespec time = {};
    clock_gettime(CLOCK_MONOTONIC, &time);
    return time.tv_sec * second + time.tv_nsec;
}

void pause(long nanoseconds) {
    const timespec time = {nanoseconds / second, nanoseconds % second};
    nanosleep(&time, nullptr);
}

std::string hex(int value) {
    char text[16];
    std::snprintf(text, sizeof text, "%02X", value);
    return text;
}

std::string duration(long nanoseconds) {
    char text[32];
    if (nanoseconds >= second)
        std::snprintf(text, sizeof text, "%.2f s", static_cast<double>(nanoseconds) / second);
    else
        std::snprintf(text, sizeof text, "%.1f ms", static_cast<double>(nanoseconds) / millisecond);
    return text;
}

// One user's figures, in memory shared between the users and this process, which reads them
// even while a user hangs. A user is a process, or a thread of one.
struct User {
    char name[32] = {};
    std::atomic<int> pid{0};         // 0 for a thread of another user's process
    std::atomic<int> exitStatus{-1}; // of a process no longer this process's child
    std::atomic<long> calls{0};
    std::atomic<long> failed{0};
    std::atomic<long> refused{0};
    std::atomic<long> wrong{0};
    std::atomic<long> longest{0};
    std::atomic<long> callSince{0}; // when the call in progress began; 0 between calls
    std::atomic<int> noted{0};
    char firstFailed[320] = {};
    char firstRefused[320] = {};
    char firstWrong[320] = {};
    char problem[320] = {};
};

// The times and counts a row's users hand each other and this process.
enum Mark {
    rowBegan,         // when the users were started
    statusByte,       // the status register as /dev/port reads it when the row starts
    usersReady,       // a user set up what the others wait for
    jobStarted,       // the print job's first write is done
    jobLines,         // the print job's last line
    jobEnded,         // the print job's file is closed
    rootStopping,     // root's library is about to stop
    rootStopped,      // root's ShutdownWinIo has returned
    grantedWhileRoot, // the claimant got the port while root's library ran
    grantedAfterRoot, // ... and after it stopped
    handlerRuns,      // the program's own signal handler ran
    markCount
};

constexpr int maxUsers = 8;
struct Shared {
    std::atomic<bool> stop{false};
    std::atomic<long> marks[markCount] = {};
    User users[maxUsers];
};
Shared *shared = nullptr;

bool stopped() {
    return shared->stop.load();
}

enum Noted { failedNote = 1, refusedNote = 2, wrongNote = 4, problemNote = 8 };

// Keeps the first text of a kind, with when it came into the row: later ones only count.
void note(User &user, Noted kind, char *slot, std::size_t size, const std::string &text) {
    if (user.noted.fetch_or(kind) & kind)
        return;
    if (kind == problemNote)
        std::snprintf(slot, size, "%s", text.c_str());
    else
        std::snprintf(slot, size, "after %s, %s", duration(now() - shared->marks[rowBegan]).c_str(),
                      text.c_str());
}

void problem(User &user, const std::string &text) {
    note(user, problemNote, user.problem, sizeof user.problem, text);
}

void raiseTo(std::atomic<long> &value, long candidate) {
    long current = value.load();
    while (candidate > current && !value.compare_exchange_weak(current, candidate)) {
    }
}

// Where a row allows it, a call that fails with a reason holding this word is refused, not
// failed: the library says it does not serve that case (a thread, a child after fork).
const char *refusalWord = nullptr;

struct Library {
    InitializeWinIoFunction initialize = nullptr;
    GetPortValFunction get = nullptr;
    SetPortValFunction set = nullptr;
    ShutdownWinIoFunction shutdown = nullptr;
    GetWinIoReasonFunction reason = nullptr;
};

std::string libraryPath;

// As the program's binding loads it: by its absolute path, every symbol bound at once.
Library load(User &user) {
    Library library;
    void *handle = dlopen(libraryPath.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle) {
        library.initialize =
            reinterpret_cast<InitializeWinIoFunction>(dlsym(handle, "InitializeWinIo"));
        library.get = reinterpret_cast<GetPortValFunction>(dlsym(handle, "GetPortVal"));
        library.set = reinterpret_cast<SetPortValFunction>(dlsym(handle, "SetPortVal"));
        library.shutdown = reinterpret_cast<ShutdownWinIoFunction>(dlsym(handle, "ShutdownWinIo"));
        library.reason = reinterpret_cast<GetWinIoReasonFunction>(dlsym(handle, "GetWinIoReason"));
    }
    if (!library.initialize || !library.get || !library.set || !library.shutdown) {
        problem(user, "cannot load " + libraryPath + ": " +
                          (handle ? "a function is missing" : dlerror()));
        std::exit(2);
    }
    return library;
}

std::string reasonOf(const Library &library) {
    if (!library.reason)
        return "(the library gives no reasons)";
    char text[1024] = {};
    library.reason(text, sizeof text);
    for (char &c : text)
        c = c == '\n' ? '|' : c;
    return text;
}

// One call through the library, timed; true as the binding takes it (low 16 bits nonzero).
template <typename Call> bool timed(User &user, Call call) {
    const long begin = now();
    user.callSince = begin;
    const bool done = (call() & 0xFFFF) != 0;
    raiseTo(user.longest, now() - begin);
    user.callSince = 0;
    ++user.calls;
    return done;
}

void failedCall(User &user, const Library &library, const std::string &call) {
    const std::string reason = reasonOf(library);
    if (refusalWord && reason.find(refusalWord) != std::string::npos) {
        ++user.refused;
        note(user, refusedNote, user.firstRefused, sizeof user.firstRefused, call + ": " + reason);
        return;
    }
    ++user.failed;
    note(user, failedNote, user.firstFailed, sizeof user.firstFailed,
         call + " is false: " + (reason.empty() ? "(no reason given)" : reason));
}

bool start(const Library &library, User &user) {
    if (timed(user, [&] { return library.initialize(); }))
        return true;
    failedCall(user, library, "InitializeWinIo");
    return false;
}

void stop(const Library &library, User &user) {
    timed(user, [&] {
        library.shutdown();
        return 1u;
    });
}

// The byte read, or -1 when the call failed.
int readPort(const Library &library, User &user, std::uint16_t port) {
    std::uint32_t value = 0;
    if (timed(user, [&] { return library.get(port, &value, 1); }))
        return static_cast<int>(value & 0xFF);
    failedCall(user, library, "GetPortVal(" + hex(port) + ")");
    return -1;
}

bool writePort(const Library &library, User &user, std::uint16_t port, int value) {
    if (timed(user, [&] { return library.set(port, static_cast<std::uint32_t>(value), 1); }))
        return true;
    failedCall(user, library, "SetPortVal(" + hex(port) + ", " + hex(value) + ")");
    return false;
}

// A failed read is counted as failed already, not as wrong.
void expect(User &user, const std::string &call, int got, bool right, const std::string &expected) {
    if (got < 0 || right)
        return;
    ++user.wrong;
    note(user, wrongNote, user.firstWrong, sizeof user.firstWrong,
         call + " is " + hex(got) + ", expected " + expected);
}

// The port as root sees it through /dev/port, beside the library.
int reference(std::uint16_t port) {
    unsigned char byte = 0;
    return pread(referenceFd, &byte, 1, port) == 1 ? byte : -1;
}

// Two users of one data register split the bytes: one writes 00-7F, the other 80-FF. Right after a
// write, the port (as /dev/port reads it) and the library's read hold the user's own byte, or one
// of the other half, written in between.
void hammer(const Library &library, User &user, int half) {
    const int status = static_cast<int>(shared->marks[statusByte]);
    const std::string other = half ? "00-7F" : "80-FF";
    for (int i = 0; !stopped(); ++i) {
        const int byte = half | (i & 0x7F);
        if (writePort(library, user, dataPort, byte)) {
            const int latched = reference(dataPort);
            expect(user, "/dev/port's 378 after SetPortVal(378, " + hex(byte) + ")", latched,
                   latched == byte || (latched & 0x80) != half,
                   hex(byte) + " or a byte of the other user's (" + other + ")");
            const int read = readPort(library, user, dataPort);
            expect(user, "GetPortVal(378) after SetPortVal(378, " + hex(byte) + ")", read,
                   read == byte || (read & 0x80) != half,
                   hex(byte) + " or a byte of the other user's (" + other + ")");
        }
        const int got = readPort(library, user, statusPort);
        expect(user, "GetPortVal(379)", got, got == status,
               hex(status) + ", as /dev/port reads it");
        const int control = readPort(library, user, controlPort);
        expect(user, "GetPortVal(37A)", control, control == idleControl,
               hex(idleControl) + ", as nobody changed it");
    }
}

enum class Who { lpMember, root };

bool becomeLpMember() {
    const gid_t lp = 7;
    return setgroups(1, &lp) == 0 && setgid(1000) == 0 && setuid(1000) == 0;
}

// The users of one run of a row.
struct Run {
    int used = 0;

    User &slot(const char *name) {
        User &user = shared->users[used++];
        std::snprintf(user.name, sizeof user.name, "%s", name);
        return user;
    }

    // A user in a process of its own, which ends when body returns.
    void user(const char *name, Who who, const std::function<void(User &)> &body) {
        User &user = slot(name);
        std::fflush(stdout);
        const pid_t pid = fork();
        if (pid == 0) {
            // The name the kernel gives the task, in its log and in /proc, is the user's.
            prctl(PR_SET_NAME, name);
            if (who == Who::lpMember && !becomeLpMember()) {
                problem(user, std::string("cannot become a member of lp: ") + std::strerror(errno));
                std::exit(2);
            }
            body(user);
            std::exit(0);
        }
        user.pid = pid;
    }

    // A user that starts the library, does its part, and stops the library.
    void libraryUser(const char *name, Who who,
                     const std::function<void(const Library &, User &)> &part) {
        user(name, who, [part](User &me) {
            const Library library = load(me);
            if (!start(library, me))
                return;
            part(library, me);
            stop(library, me);
        });
    }

    // A second user beside the row's own, hammering the data register with the bytes 80-FF.
    void hammering(const char *name) {
        libraryUser(name, Who::lpMember,
                    [](const Library &library, User &me) { hammer(library, me, 0x80); });
    }
};

// Waits until a mark is set, or the row is told to stop.
bool waitForMark(Mark mark) {
    while (!shared->marks[mark] && !stopped())
        pause(millisecond);
    return shared->marks[mark] != 0;
}

// --- The rows ---

// Two programs on the library, hammering one port.
void twoUsers(Run &run) {
    run.libraryUser("A", Who::lpMember,
                    [](const Library &library, User &me) { hammer(library, me, 0x00); });
    run.hammering("B");
}

// A has turned the data lines to input (so that a device may drive them) and set its own
// control lines; B hammers the data register beside it. Inside A's calls the port must have A's
// lines: nothing drives the data lines, which QEMU's port then reads as FF, where data lines
// turned back to output would read B's latched byte (bus contention on a real port).
void linesKept(Run &run) {
    run.libraryUser("A", Who::lpMember, [](const Library &library, User &me) {
        const bool set = writePort(library, me, controlPort, inputWithOwnLines);
        shared->marks[usersReady] = 1;
        while (set && !stopped()) {
            const int data = readPort(library, me, dataPort);
            expect(me, "GetPortVal(378), the data lines input", data, data == 0xFF,
                   "FF (nothing drives them)");
            const int control = readPort(library, me, controlPort);
            expect(me, "GetPortVal(37A)", control, control == inputWithOwnLines,
                   hex(inputWithOwnLines) + ", as A set it");
        }
    });
    run.libraryUser("B", Who::lpMember, [](const Library &library, User &me) {
        waitForMark(usersReady);
        const int status = static_cast<int>(shared->marks[statusByte]);
        for (int i = 0; !stopped(); ++i) {
            const int byte = i & 0x7F;
            if (writePort(library, me, dataPort, byte)) {
                const int read = readPort(library, me, dataPort);
                expect(me, "GetPortVal(378) after SetPortVal(378, " + hex(byte) + ")", read,
                       read == byte, hex(byte) + " (A never writes it)");
            }
            const int got = readPort(library, me, statusPort);
            expect(me, "GetPortVal(379)", got, got == status, hex(status));
            const int control = readPort(library, me, controlPort);
            expect(me, "GetPortVal(37A)", control, control == idleControl,
                   hex(idleControl) + ", B's own, not A's");
        }
    });
}

// A print job through the kernel's printer driver on one open of /dev/lp0 (the driver keeps
// the port across its writes unless someone asks for it), while a member of lp calls the library:
// writes to 378, reads of 379, and reads of 37A, whose lines nobody changes. The job is the
// numbers 1 to N, a line each, written chunk bytes at a time or, with chunk 0, a line a write,
// and framed as the port tables frame their strobes (STX, the row's name, US, the bytes, ETX);
// the host compares what QEMU's port handed on with it.
void printJob(Run &run, const char *name, std::size_t chunk) {
    run.libraryUser("A", Who::lpMember, [](const Library &library, User &me) {
        shared->marks[usersReady] = 1;
        waitForMark(jobStarted);
        for (int i = 0; !shared->marks[jobEnded] && !stopped(); ++i) {
            writePort(library, me, dataPort, i & 0xFF);
            readPort(library, me, statusPort);
            const int control = readPort(library, me, controlPort);
            expect(me, "GetPortVal(37A)", control, control == idleControl,
                   hex(idleControl) + ", as nobody changed it");
        }
    });
    run.user("job", Who::root, [name, chunk](User &me) {
        waitForMark(usersReady);
        const int fd = open("/dev/lp0", O_WRONLY);
        if (fd < 0) {
            problem(me, std::string("cannot open /dev/lp0: ") + std::strerror(errno));
            return;
        }
        // Each write of the job is timed as a call, but only a write that never returns fails
        // the row: how long one takes is the printer driver's.
        const auto print = [&](const std::string &bytes) {
            const bool done = timed(me, [&] {
                return write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
            });
            if (!done) {
                ++me.failed;
                note(me, failedNote, me.firstFailed, sizeof me.firstFailed,
                     std::string("a write to /dev/lp0 failed: ") + std::strerror(errno));
            }
            return done;
        };
        bool printing = print("\002" + std::string(name) + "\037");
        shared->marks[jobStarted] = now();
        std::string pending;
        long line = 0;
        while (printing && !stopped()) {
            while (pending.size() < std::max<std::size_t>(chunk, 1))
                pending += std::to_string(++line) + "\n";
            const std::size_t size = chunk ? chunk : pending.size();
            printing = print(pending.substr(0, size));
            pending.erase(0, size);
        }
        if (printing)
            print(pending + "\003");
        shared->marks[jobLines] = line;
        close(fd);
        shared->marks[jobEnded] = now();
    });
}

// The job in writes of 512 bytes: the printer driver lets go at the end of one when a call
// waits for it, a few hundred times a second.
void printJobInBlocks(Run &run) {
    printJob(run, "print-job", 512);
}

// The job a line a write, as a program that prints as it goes writes it: the driver lets go and
// claims the port again thousands of times a second, each time just as the call it let in ends.
void printJobInLines(Run &run) {
    printJob(run, "print-job-lines", 0);
}

// One process, two threads hammering at once and a third that starts short-lived threads, each
// making a few calls (glibc hands a new thread the stack, and the pthread_t, of one that ended).
void threads(Run &run) {
    User &other = run.slot("T2");
    User &shortLived = run.slot("T3");
    run.libraryUser("T1", Who::lpMember, [&other, &shortLived](const Library &library, User &me) {
        std::thread beside([&] {
            prctl(PR_SET_NAME, other.name);
            hammer(library, other, 0x80);
        });
        std::thread starter([&] {
            prctl(PR_SET_NAME, "T3 starter");
            const int status = static_cast<int>(shared->marks[statusByte]);
            while (!stopped()) {
                std::thread once([&] {
                    prctl(PR_SET_NAME, shortLived.name);
                    const int got = readPort(library, shortLived, statusPort);
                    expect(shortLived, "GetPortVal(379)", got, got == status, hex(status));
                    const int control = readPort(library, shortLived, controlPort);
                    expect(shortLived, "GetPortVal(37A)", control, control == idleControl,
                           hex(idleControl));
                });
                once.join();
            }
        });
        hammer(library, me, 0x00);
        beside.join();
        starter.join();
    });
}

// A program that started the library forks: the child calls it, beside the parent, then stops
// it and ends; the parent's calls still work afterwards.
void forked(Run &run) {
    User &child = run.slot("child");
    run.libraryUser("parent", Who::lpMember, [&child](const Library &library, User &me) {
        std::fflush(stdout);
        const pid_t pid = fork();
        if (pid == 0) {
            prctl(PR_SET_NAME, child.name);
            child.pid = getpid();
            hammer(library, child, 0x80);
            stop(library, child);
            std::exit(0);
        }
        child.pid = pid;
        hammer(library, me, 0x00);
        int status = 0;
        waitpid(pid, &status, 0);
        child.exitStatus = status;
        for (int byte = 0; byte < 16; ++byte) {
            if (!writePort(library, me, dataPort, byte))
                continue;
            const int read = readPort(library, me, dataPort);
            expect(me, "GetPortVal(378) once the child has ended", read, read == byte, hex(byte));
        }
    });
}

// A program that blocks every signal in every thread, beside a second user: its calls must
// still return, and once it has stopped the library and unblocked them, no signal of the
// library's may be left to end it.
void blockedSignals(Run &run) {
    run.user("A", Who::lpMember, [](User &me) {
        sigset_t all;
        sigfillset(&all);
        sigprocmask(SIG_BLOCK, &all, nullptr);
        const Library library = load(me);
        if (start(library, me)) {
            hammer(library, me, 0x00);
            stop(library, me);
        }
        sigset_t pending;
        sigemptyset(&pending);
        sigpending(&pending);
        std::string left;
        for (int signal = 1; signal <= SIGRTMAX; ++signal)
            if (sigismember(&pending, signal) == 1)
                left += (left.empty() ? "" : ", ") + std::to_string(signal);
        if (!left.empty())
            problem(me, "after ShutdownWinIo signal " + left + " is pending");
        // A signal left pending ends the process here.
        sigprocmask(SIG_UNBLOCK, &all, nullptr);
    });
    run.hammering("B");
}

// The signals a program may take for its own use.
std::vector<int> programSignals() {
    std::vector<int> signals = {SIGALRM, SIGUSR1, SIGUSR2};
    for (int signal = SIGRTMIN; signal <= SIGRTMAX; ++signal)
        signals.push_back(signal);
    return signals;
}

void countSignal(int) {
    ++shared->marks[handlerRuns];
}

// A program that, once the library has started, puts its own handler on every signal it may
// use, beside a second user: after ShutdownWinIo every handler must still be the program's.
void applicationHandler(Run &run) {
    run.user("A", Who::lpMember, [](User &me) {
        const Library library = load(me);
        if (!start(library, me))
            return;
        struct sigaction own = {};
        own.sa_handler = countSignal;
        own.sa_flags = SA_RESTART;
        sigemptyset(&own.sa_mask);
        for (int signal : programSignals())
            sigaction(signal, &own, nullptr);
        hammer(library, me, 0x00);
        stop(library, me);
        std::string gone;
        for (int signal : programSignals()) {
            struct sigaction current = {};
            sigaction(signal, nullptr, &current);
            if (current.sa_handler != countSignal)
                gone += (gone.empty() ? "" : ", ") + std::to_string(signal);
        }
        if (!gone.empty())
            problem(me, "after ShutdownWinIo the handler of signal " + gone +
                            " is no longer the program's");
    });
    run.hammering("B");
}

// Root, with the I/O privilege, on two parallel ports: 378 and one whose base address the
// kernel gives as 0 (a USB adapter's; the init script fakes it over parport1, at 278). 378 must
// still be claimed once for the run: a program that claims it the ordinary way meanwhile waits
// until root's library stops, and root's calls, which make no ppdev request, return at once.
void base0BesideRoot(Run &run) {
    run.user("root", Who::root, [](User &me) {
        const Library library = load(me);
        if (!start(library, me))
            return;
        // The port without an I/O address is reached through ppdev, before anyone waits.
        if (writePort(library, me, 0, 0x5A)) {
            expect(me, "/dev/port's 278 after SetPortVal(0, 5A)", reference(portWithoutAddress),
                   reference(portWithoutAddress) == 0x5A, "5A");
            const int read = readPort(library, me, 0);
            expect(me, "GetPortVal(0)", read, read == 0x5A, "5A");
        }
        shared->marks[usersReady] = 1;
        const int status = static_cast<int>(shared->marks[statusByte]);
        for (int i = 0; !stopped(); ++i) {
            const int byte = i & 0xFF;
            if (writePort(library, me, dataPort, byte)) {
                expect(me, "/dev/port's 378 after SetPortVal(378, " + hex(byte) + ")",
                       reference(dataPort), reference(dataPort) == byte, hex(byte));
                const int read = readPort(library, me, dataPort);
                expect(me, "GetPortVal(378)", read, read == byte, hex(byte));
            }
            const int got = readPort(library, me, statusPort);
            expect(me, "GetPortVal(379)", got, got == status, hex(status));
        }
        shared->marks[rootStopping] = now();
        stop(library, me);
        shared->marks[rootStopped] = now();
    });
    run.user("claimant", Who::lpMember, [](User &me) {
        if (!waitForMark(usersReady))
            return;
        for (;;) {
            const long stoppedAt = shared->marks[rootStopped];
            if (stoppedAt && (shared->marks[grantedAfterRoot] || now() - stoppedAt > 5 * second))
                return;
            const int fd = open("/dev/parport0", O_RDWR);
            if (fd < 0 || ioctl(fd, PPCLAIM) != 0) {
                problem(me, std::string("the ordinary claim failed: ") + std::strerror(errno));
                return;
            }
            ++me.calls;
            if (!shared->marks[rootStopping])
                ++shared->marks[grantedWhileRoot];
            else if (shared->marks[rootStopped])
                ++shared->marks[grantedAfterRoot];
            pause(2 * millisecond);
            ioctl(fd, PPRELEASE);
            close(fd);
            pause(2 * millisecond);
        }
    });
}

// --- Watching a row ---

// Tasks seen in state D, and for how long in one stretch.
struct Uninterruptible {
    std::map<int, std::pair<long, std::string>> since; // task: first seen in D, its name
    long longest = 0;
    std::string longestName;
    std::vector<std::string> tooLong;

    void finish(int task, const std::pair<long, std::string> &seen, long time, bool still) {
        const long spell = time - seen.first;
        if (spell > longest) {
            longest = spell;
            longestName = seen.second;
        }
        if (spell >= uninterruptibleBound)
            tooLong.push_back(seen.second + " (" + std::to_string(task) + ") in D for " +
                              duration(spell) + (still ? ", still" : ""));
    }

    void sample() {
        const long time = now();
        std::map<int, std::string> inD;
        DIR *processes = opendir("/proc");
        while (const dirent *process = processes ? readdir(processes) : nullptr) {
            if (process->d_name[0] < '0' || process->d_name[0] > '9')
                continue;
            const std::string tasks = std::string("/proc/") + process->d_name + "/task";
            DIR *folder = opendir(tasks.c_str());
            while (const dirent *task = folder ? readdir(folder) : nullptr) {
                if (task->d_name[0] < '0' || task->d_name[0] > '9')
                    continue;
                char stat[512] = {};
                const int fd = open((tasks + "/" + task->d_name + "/stat").c_str(), O_RDONLY);
                const ssize_t length = fd >= 0 ? read(fd, stat, sizeof stat - 1) : -1;
                if (fd >= 0)
                    close(fd);
                const char *open = std::strchr(stat, '(');
                const char *close = std::strrchr(stat, ')');
                if (length > 0 && open && close && close[1] == ' ' && close[2] == 'D')
                    inD[std::atoi(task->d_name)] = std::string(open + 1, close);
            }
            if (folder)
                closedir(folder);
        }
        if (processes)
            closedir(processes);
        for (auto seen = since.begin(); seen != since.end();) {
            if (inD.count(seen->first)) {
                ++seen;
                continue;
            }
            finish(seen->first, seen->second, time, false);
            seen = since.erase(seen);
        }
        for (const auto &task : inD)
            since.emplace(task.first, std::make_pair(time, task.second));
    }

    void end() {
        const long time = now();
        for (const auto &seen : since)
            finish(seen.first, seen.second, time, true);
    }
};

// The kernel's messages from the row's start on, each with its time (CLOCK_MONOTONIC's, as the
// kernel stamps its records).
struct KernelLine {
    long time;
    std::string text;
};
struct KernelLog {
    int fd = open("/dev/kmsg", O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    KernelLog() {
        if (fd >= 0)
            lseek(fd, 0, SEEK_END);
    }
    std::vector<KernelLine> lines() {
        std::vector<KernelLine> found;
        char record[8192];
        for (ssize_t length; fd >= 0;) {
            length = read(fd, record, sizeof record - 1);
            if (length < 0 && errno == EPIPE)
                continue; // older records were overwritten
            if (length <= 0)
                break;
            record[length] = '\0';
            // "priority,sequence,microseconds,flags;text"
            const char *text = std::strchr(record, ';');
            const char *stamp = std::strchr(record, ',');
            stamp = stamp ? std::strchr(stamp + 1, ',') : nullptr;
            if (!text || !stamp)
                continue;
            found.push_back(
                {std::atol(stamp + 1) * 1000, std::string(text + 1, std::strcspn(text + 1, "\n"))});
        }
        return found;
    }
};

// What in the kernel's log means trouble; the first four leave the kernel unfit for more.
const char *const kernelTroubles[] = {"Oops",
                                      "BUG:",
                                      "BUG at",
                                      "general protection",
                                      "blocked for more than",
                                      "forgot to release",
                                      "WARNING:",
                                      "segfault"};
constexpr int kernelUnfit = 4;

struct Row {
    const char *name;
    void (*start)(Run &run);
    const char *refusal;    // see refusalWord
    bool printsJob = false; // whose job the host compares with what QEMU's port handed on
};

const Row rows[] = {
    {"two-users", twoUsers, nullptr},
    {"lines-kept", linesKept, nullptr},
    {"print-job", printJobInBlocks, nullptr, true},
    {"print-job-lines", printJobInLines, nullptr, true},
    {"threads", threads, "thread"},
    {"fork", forked, "fork"},
    {"blocked-signals", blockedSignals, nullptr},
    {"application-handler", applicationHandler, nullptr},
    {"base-0-beside-378-root", base0BesideRoot, nullptr},
};

std::string join(const std::vector<std::string> &parts, const char *between) {
    std::string text;
    for (const std::string &part : parts)
        text += (text.empty() ? "" : between) + part;
    return text;
}

std::string describeStatus(int status) {
    if (WIFSIGNALED(status))
        return std::string("was killed by signal ") + std::to_string(WTERMSIG(status)) + " (" +
               strsignal(WTERMSIG(status)) + ")";
    return "ended with status " + std::to_string(WEXITSTATUS(status));
}

char stateOf(int pid) {
    char stat[512] = {};
    const int fd = open(("/proc/" + std::to_string(pid) + "/stat").c_str(), O_RDONLY);
    const ssize_t length = fd >= 0 ? read(fd, stat, sizeof stat - 1) : -1;
    if (fd >= 0)
        close(fd);
    const char *close = length > 0 ? std::strrchr(stat, ')') : nullptr;
    return close && close[1] == ' ' ? close[2] : '-';
}

int runRow(const Row &row, long seconds) {
    refusalWord = row.refusal;
    void *memory =
        mmap(nullptr, sizeof(Shared), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    if (memory == MAP_FAILED) {
        std::printf("STRESS %s: FAILED: mmap: %s\n", row.name, std::strerror(errno));
        return 1;
    }
    shared = new (memory) Shared();
    // QEMU's printer moves its BUSY and ACK lines on a read after a strobe: the status is the
    // byte once two reads agree.
    for (int read = 0, last = -2; read < 8 && shared->marks[statusByte] != last; ++read) {
        last = static_cast<int>(shared->marks[statusByte]);
        shared->marks[statusByte] = reference(statusPort);
    }
    // Orphans of a user (the fork row's child) come back to this process, which can reap them.
    prctl(PR_SET_CHILD_SUBREAPER, 1);

    KernelLog kernel;
    Uninterruptible uninterruptible;
    std::vector<std::string> problems;
    Run run;
    const long begin = now();
    shared->marks[rowBegan] = begin;
    row.start(run);

    std::map<int, int> ended; // pid: status, for this process's children
    const auto reap = [&] {
        int status = 0;
        for (pid_t pid; (pid = waitpid(-1, &status, WNOHANG)) > 0;)
            ended[pid] = status;
    };
    const auto running = [&] {
        int count = 0;
        for (int i = 0; i < run.used; ++i) {
            const int pid = shared->users[i].pid;
            count += pid > 0 && !ended.count(pid) && shared->users[i].exitStatus < 0 ? 1 : 0;
        }
        return count;
    };
    // Read as the row goes: the kernel's ring overwrites its oldest records (the printer driver
    // logs a line each time it lets go of the port).
    std::vector<KernelLine> log;
    const auto readKernel = [&] {
        for (KernelLine &line : kernel.lines())
            log.push_back(std::move(line));
    };
    long stopAt = 0;
    bool killed = false;
    while (running() > 0) {
        pause(samplePeriod);
        readKernel();
        const long time = now();
        if (!stopAt && time - begin >= seconds * second) {
            shared->stop = true;
            stopAt = time;
        }
        std::string hung;
        for (int i = 0; i < run.used; ++i) {
            const long since = shared->users[i].callSince;
            if (since && time - since > hungCall)
                hung = std::string(shared->users[i].name) + "'s call, made " +
                       duration(since - begin) + " into the row, has not returned after " +
                       duration(time - since);
        }
        if (hung.empty() && stopAt && time - stopAt > endingGrace)
            hung = "the users had not ended " + duration(endingGrace) + " after the stop";
        uninterruptible.sample();
        reap();
        if (!hung.empty()) {
            problems.push_back(hung);
            killed = true;
            break;
        }
    }
    shared->stop = true;

    bool unfit = false;
    if (killed) {
        for (int i = 0; i < run.used; ++i)
            if (shared->users[i].pid > 0)
                kill(shared->users[i].pid, SIGKILL);
        const long deadline = now() + 5 * second;
        while (running() > 0 && now() < deadline) {
            pause(samplePeriod);
            readKernel();
            uninterruptible.sample();
            reap();
        }
        for (int i = 0; i < run.used; ++i) {
            const User &user = shared->users[i];
            if (user.pid > 0 && !ended.count(user.pid) && user.exitStatus < 0 &&
                stateOf(user.pid) == 'D') {
                problems.push_back(std::string(user.name) + " (" + std::to_string(user.pid) +
                                   ") stays in D after SIGKILL");
                unfit = true;
            }
        }
    }
    uninterruptible.sample();
    uninterruptible.end();
    readKernel();

    std::vector<std::string> figures;
    for (int i = 0; i < run.used; ++i) {
        User &user = shared->users[i];
        const std::string name = user.name;
        std::string figure =
            name + " " + std::to_string(user.calls) + " calls, longest " + duration(user.longest);
        if (user.failed)
            problems.push_back(name + ": " + std::to_string(user.failed) + " of " +
                               std::to_string(user.calls) +
                               " calls failed (first: " + user.firstFailed + ")");
        if (user.refused)
            figure +=
                ", " + std::to_string(user.refused) + " refused (first: " + user.firstRefused + ")";
        if (user.wrong)
            problems.push_back(name + ": " + std::to_string(user.wrong) +
                               " wrong bytes (first: " + user.firstWrong + ")");
        if (user.longest >= callBound && name != "job")
            problems.push_back(name + ": a call took " + duration(user.longest));
        if (user.problem[0])
            problems.push_back(name + ": " + user.problem);
        const int pid = user.pid;
        const int status = ended.count(pid) ? ended[pid] : user.exitStatus.load();
        if (!killed && pid > 0 && status >= 0 && !(WIFEXITED(status) && WEXITSTATUS(status) == 0))
            problems.push_back(name + " " + describeStatus(status));
        figures.push_back(figure);
    }
    if (row.printsJob) {
        figures.push_back("the job: " + std::to_string(shared->marks[jobLines]) + " lines");
        std::printf("STRESS-JOB %s %ld\n", row.name, shared->marks[jobLines].load());
    }
    if (row.start == applicationHandler)
        figures.push_back("the program's handler ran " +
                          std::to_string(shared->marks[handlerRuns]) + " times");
    if (row.start == base0BesideRoot) {
        if (shared->marks[grantedWhileRoot])
            problems.push_back("the claimant got 378 while root's library ran (" +
                               std::to_string(shared->marks[grantedWhileRoot]) + " times)");
        if (!shared->marks[grantedAfterRoot] && !killed)
            problems.push_back("the claimant never got 378 after root's ShutdownWinIo");
    }

    for (const std::string &spell : uninterruptible.tooLong)
        problems.push_back(spell);
    figures.push_back("longest in D " + (uninterruptible.longest
                                             ? duration(uninterruptible.longest) + " (" +
                                                   uninterruptible.longestName + ")"
                                             : std::string("none seen")));
    // Each line of trouble once, with how often it came; after an Oops, the lines that follow
    // it (where it happened, and the calls that led there).
    std::vector<std::pair<std::string, int>> troubles;
    std::map<std::string, std::pair<int, long>> kinds; // how often, and first when
    int traceLeft = 0;
    for (const KernelLine &entry : log) {
        const std::string &line = entry.text;
        bool trouble = false;
        bool oops = false;
        for (int i = 0; i < static_cast<int>(sizeof kernelTroubles / sizeof *kernelTroubles); ++i) {
            if (line.find(kernelTroubles[i]) == std::string::npos)
                continue;
            trouble = true;
            oops = oops || i < kernelUnfit;
            if (!kinds[kernelTroubles[i]].first++)
                kinds[kernelTroubles[i]].second = entry.time - begin;
        }
        unfit = unfit || oops;
        if (trouble && !oops) {
            const auto same = std::find_if(troubles.begin(), troubles.end(),
                                           [&](const auto &seen) { return seen.first == line; });
            if (same != troubles.end()) {
                ++same->second;
                continue;
            }
        }
        if (oops)
            traceLeft = 30;
        if (trouble || traceLeft-- > 0)
            troubles.emplace_back(line, 1);
    }
    for (const auto &trouble : troubles)
        std::printf("STRESS-KERNEL %s: %s%s\n", row.name, trouble.first.c_str(),
                    trouble.second > 1 ? (" (" + std::to_string(trouble.second) + " times)").c_str()
                                       : "");
    if (!kinds.empty()) {
        std::vector<std::string> counted;
        for (const auto &kind : kinds)
            counted.push_back("\"" + kind.first + "\" " + std::to_string(kind.second.first) +
                              " times, first " + duration(kind.second.second) + " into the row");
        problems.push_back("the kernel logged " + join(counted, ", ") + " (STRESS-KERNEL lines)");
    }
    figures.push_back(std::to_string(log.size()) + " kernel log lines");

    if (problems.empty())
        std::printf("STRESS %s: ok: %s\n", row.name, join(figures, "; ").c_str());
    else
        std::printf("STRESS %s: FAILED: %s; figures: %s\n", row.name, join(problems, "; ").c_str(),
                    join(figures, "; ").c_str());
    std::fflush(stdout);
    return unfit ? 3 : problems.empty() ? 0 : 1;
}

} // namespace

int main(int argc, char *argv[]) {
    if (argc == 2 && argv[1] == std::string("rows")) {
        for (const Row &row : rows)
            std::printf("%s\n", row.name);
        return 0;
    }
    if (argc == 4) {
        libraryPath = argv[2];
        for (const Row &row : rows)
            if (row.name == std::string(argv[1]))
                return runRow(row, std::atol(argv[3]));
    }
    std::fprintf(stderr, "usage: stress_table ROW LIBRARY SECONDS; the rows:");
    for (const Row &row : rows)
        std::fprintf(stderr, " %s", row.name);
    std::fprintf(stderr, "\n");
    return 2;
}
