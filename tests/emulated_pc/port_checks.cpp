// The hardware library on the emulated PC, through the program's own binding, which loads the
// WinIo.dll beside this program. The guest's init script runs it once per situation:
//   port_checks root-direct | root-ppdev-devport | lp-user | nobody
// with /dev/port open for reading on descriptor 3, opened by root: every byte the library reads
// or writes is checked against what that other path sees. Each check prints one line,
// "CHECK <situation> <name>: ok" or "... FAILED: <why>", and the host expects every one.
//   port_checks lp-user-sharing | root-direct-sharing | two-ports-lp-user | two-ports-root |
//               print-job-pokes | root-port-without-io-address
// check how the library shares the port with other programs (the init script sets up the
// ports, the printer driver or the faked base address each one needs).
//   port_checks root-lockdown
// checks, as root on a kernel in lockdown (ppdev only, no /dev/port to compare with), that the
// reasons say lockdown refuses what root would otherwise reach.
//   port_checks claim-probe
// exits with 0 when it could claim the parallel port within a second, for the init script to
// see whether a running program holds it.
//   port_checks hold SECONDS
// claims the parallel port, says "holding" on standard output, and holds it that long.
#include "deny_system_calls.h"
#include "port_io.h"
#include "winio.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <functional>
#include <linux/ppdev.h>
#include <poll.h>
#include <string>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

constexpr int referenceFd = 3;
constexpr std::uint16_t dataPort = 0x378;
constexpr std::uint16_t statusPort = 0x379;
constexpr std::uint16_t controlPort = 0x37A;
// The emulated PC's second parallel port, which no driver has been told of: only root reaches it.
constexpr std::uint16_t otherPort = 0x278;
// Just outside the parallel port's three registers, on either side.
constexpr std::uint16_t belowPort = 0x377;
constexpr std::uint16_t abovePort = 0x37B;
// The data register of a parallel port above ioperm's range, which no driver has been told of.
constexpr std::uint16_t highPort = 0x4378;
constexpr const char *parallelPortDevice = "/dev/parport0";

const char *situation = "";
int failures = 0;

void report(const char *name, const std::string &problem) {
    if (problem.empty())
        std::printf("CHECK %s %s: ok\n", situation, name);
    else
        std::printf("CHECK %s %s: FAILED: %s\n", situation, name, problem.c_str());
    std::fflush(stdout);
    failures += problem.empty() ? 0 : 1;
}

std::string portName(std::uint16_t port) {
    char text[8];
    std::snprintf(text, sizeof text, "%X", port);
    return text;
}

std::string hex(int value) {
    char text[16];
    std::snprintf(text, sizeof text, value < 0 ? "none" : "%02X", value);
    return text;
}

// The port as /dev/port shows it, or -1. Seek and read, not pread, which one check forbids.
int reference(std::uint16_t port) {
    unsigned char byte = 0;
    if (lseek(referenceFd, port, SEEK_SET) != port || read(referenceFd, &byte, 1) != 1)
        return -1;
    return byte;
}

// The port through the library, or -1 when GetPortVal fails; -2 when it leaves more than a byte.
int libraryRead(std::uint16_t port) {
    std::uint32_t value = 0;
    if (!PortIo::GetPortVal(port, &value, 1))
        return -1;
    return value <= 0xFF ? static_cast<int>(value) : -2;
}

// The library's reason for its last failure. The binding has loaded the library beside this
// program by then; dlopen finds that same copy.
std::string libraryReason() {
    char executable[4096] = {};
    if (readlink("/proc/self/exe", executable, sizeof executable - 1) <= 0)
        return "(no /proc/self/exe)";
    std::string path = executable;
    path.erase(path.rfind('/') + 1);
    void *library = dlopen((path + "WinIo.dll").c_str(), RTLD_NOW | RTLD_NOLOAD);
    auto reason = library
                      ? reinterpret_cast<GetWinIoReasonFunction>(dlsym(library, "GetWinIoReason"))
                      : nullptr;
    if (!reason)
        return "(no GetWinIoReason)";
    char text[2048] = {};
    reason(text, sizeof text);
    if (library)
        dlclose(library);
    return text;
}

// Nothing when the reason holds expected, else what it holds.
std::string expectReason(const char *call, const std::string &expected) {
    const std::string reason = libraryReason();
    if (reason.find(expected) != std::string::npos)
        return std::string();
    return std::string("the reason for ") + call + " is \"" + reason + "\", expected \"" +
           expected + "\"; ";
}

std::string expectSame(const char *what, int got, int expected) {
    if (got == expected)
        return std::string();
    return std::string(what) + " is " + hex(got) + ", expected " + hex(expected) + "; ";
}

// What the library writes on standard error while start runs.
std::string standardErrorOf(const std::function<void()> &start) {
    std::fflush(stderr);
    FILE *capture = std::tmpfile();
    const int saved = dup(STDERR_FILENO);
    dup2(fileno(capture), STDERR_FILENO);
    start();
    std::fflush(stderr);
    dup2(saved, STDERR_FILENO);
    close(saved);
    std::string text;
    std::rewind(capture);
    for (int c; (c = std::fgetc(capture)) != EOF;)
        text += static_cast<char>(c);
    std::fclose(capture);
    return text;
}

// Whether another process can claim the parallel port within the given time. The alarm breaks
// a claim that waits for the port to be released.
bool anotherProcessClaims(unsigned seconds) {
    const pid_t child = fork();
    if (child == 0) {
        struct sigaction interrupt = {};
        interrupt.sa_handler = [](int) {
        };
        sigaction(SIGALRM, &interrupt, nullptr);
        alarm(seconds);
        const int fd = open(parallelPortDevice, O_RDWR);
        _exit(fd >= 0 && ioctl(fd, PPCLAIM) == 0 ? 0 : 1);
    }
    int status = 0;
    return child > 0 && waitpid(child, &status, 0) == child && WIFEXITED(status) &&
           WEXITSTATUS(status) == 0;
}

void checkStart() {
    bool started = false;
    const std::string printed = standardErrorOf([&] { started = PortIo::InitializeWinIo(); });
    report("starts", started ? std::string() : "InitializeWinIo is false");
    report("starts silently", printed.empty() ? std::string() : "it printed: " + printed);
}

void checkParallelPortRegisters() {
    std::string problem;
    for (int byte : {0x00, 0x55, 0xAA, 0xFF, 0x89}) {
        if (!PortIo::SetPortVal(dataPort, static_cast<std::uint32_t>(byte), 1))
            problem += "SetPortVal(378, " + hex(byte) + ") is false; ";
        problem += expectSame("/dev/port's 378", reference(dataPort), byte);
        problem += expectSame("GetPortVal(378)", libraryRead(dataPort), byte);
    }
    report("data register round trip", problem);

    const int status = libraryRead(statusPort);
    report("status register as /dev/port reads it",
           expectSame("GetPortVal(379)", status, reference(statusPort)));

    // The four output lines; port_table compares every bit on every path.
    problem.clear();
    for (int byte : {0x0A, 0x0C}) {
        if (!PortIo::SetPortVal(controlPort, static_cast<std::uint32_t>(byte), 1))
            problem += "SetPortVal(37A, " + hex(byte) + ") is false; ";
        problem += expectSame("/dev/port's 37A & F", reference(controlPort) & 0x0F, byte);
        problem += expectSame("GetPortVal(37A) & F", libraryRead(controlPort) & 0x0F, byte);
    }
    report("control register round trip", problem);
}

void checkOtherPorts(bool reachable) {
    std::string problem;
    if (reachable) {
        problem += expectSame("GetPortVal(278)", libraryRead(otherPort), reference(otherPort));
        if (!PortIo::SetPortVal(statusPort, 0, 1))
            problem += "SetPortVal(379) is false; ";
    } else {
        problem += expectSame("GetPortVal(278)", libraryRead(otherPort), -1);
        problem += expectReason("GetPortVal(278)",
                                "not a register of a parallel port (378-37A), and /dev/port is "
                                "not open: only root may reach other ports");
        if (PortIo::SetPortVal(statusPort, 0, 1))
            problem += "SetPortVal(379) is true; ";
        problem += expectReason("SetPortVal(379)",
                                "the status register of the parallel port at 378: "
                                "ppdev cannot write it, and only root may write it, through "
                                "/dev/port");
    }
    report(reachable ? "other ports and the status write reached"
                     : "other ports and the status write refused",
           problem);
}

// The ports on either side of the parallel port's registers are other ports, never a register
// reached through ppdev: root reaches them as any other port, a member of lp not at all. Each
// write puts back what was read, and the data register must not change.
void checkBesideTheRegisters(bool reachable) {
    std::string problem;
    const int data = reference(dataPort);
    for (std::uint16_t port : {belowPort, abovePort}) {
        const std::string get = "GetPortVal(" + portName(port) + ")";
        const std::string set = "SetPortVal(" + portName(port) + ")";
        const std::string refused = "not a register of a parallel port (378-37A)";
        const auto before = static_cast<std::uint32_t>(reference(port));
        if (reachable) {
            problem += expectSame(get.c_str(), libraryRead(port), static_cast<int>(before));
            if (!PortIo::SetPortVal(port, before, 1))
                problem += set + " is false; ";
        } else {
            problem += expectSame(get.c_str(), libraryRead(port), -1);
            problem += expectReason(get.c_str(), refused);
            if (PortIo::SetPortVal(port, before, 1))
                problem += set + " is true; ";
            problem += expectReason(set.c_str(), refused);
        }
    }
    problem += expectSame("/dev/port's 378 afterwards", reference(dataPort), data);
    report(reachable ? "ports beside the registers reached" : "ports beside the registers refused",
           problem);
}

void checkOnlyByteAccess() {
    std::uint32_t value = 7;
    std::string problem;
    for (std::uint8_t size : {0, 2, 4}) {
        if (PortIo::GetPortVal(dataPort, &value, size) || PortIo::SetPortVal(dataPort, 1, size))
            problem += "size " + std::to_string(size) + " accepted; ";
    }
    if (value != 7)
        problem += "a refused read changed the variable; ";
    if (PortIo::GetPortVal(dataPort, nullptr, 1))
        problem += "a read into no variable succeeded; ";
    report("only byte access", problem);
}

// With the I/O privilege the library keeps its claim for the whole run; on the ppdev path it
// claims for a call only.
void checkClaim(bool keptForTheRun) {
    if (keptForTheRun)
        report("claim keeps other programs away",
               anotherProcessClaims(1) ? "another process claimed the port" : "");
    else
        report("the port is free between calls",
               anotherProcessClaims(5) ? "" : "another process could not claim the port");
    PortIo::ShutdownWinIo();
    report("another process claims after ShutdownWinIo",
           anotherProcessClaims(10) ? "" : "it could not claim the port");
}

// A process that claims the parallel port and holds it until the pipe it reads is closed.
struct Holder {
    pid_t pid = -1;
    int release = -1;
};

Holder holdThePort(const char *device) {
    int ready[2] = {-1, -1};
    int release[2] = {-1, -1};
    if (pipe(ready) != 0 || pipe(release) != 0)
        return {};
    const pid_t child = fork();
    if (child == 0) {
        close(ready[0]);
        close(release[1]);
        const int fd = open(device, O_RDWR);
        const char claimed = fd >= 0 && ioctl(fd, PPCLAIM) == 0 ? 'y' : 'n';
        char byte = 0;
        if (write(ready[1], &claimed, 1) == 1 && claimed == 'y')
            while (read(release[0], &byte, 1) > 0) {
            }
        _exit(0);
    }
    close(ready[1]);
    close(release[0]);
    char claimed = 'n';
    if (child < 0 || read(ready[0], &claimed, 1) != 1 || claimed != 'y') {
        close(ready[0]);
        close(release[1]);
        if (child > 0)
            waitpid(child, nullptr, 0);
        return {};
    }
    close(ready[0]);
    return {child, release[1]};
}

void letGo(const Holder &holder) {
    close(holder.release);
    waitpid(holder.pid, nullptr, 0);
}

int entriesIn(const char *folder) {
    DIR *entries = opendir(folder);
    int count = 0;
    while (entries && readdir(entries))
        ++count;
    if (entries)
        closedir(entries);
    return count;
}

// Another program holds the port when the library starts: the start gives up after a short
// wait, says who holds the port, and leaves nothing behind that could claim it later.
void checkHeldPort() {
    const Holder holder = holdThePort(parallelPortDevice);
    if (holder.pid < 0) {
        report("a port another program holds fails the start", "the holder could not claim it");
        return;
    }
    const int descriptors = entriesIn("/proc/self/fd");
    const int threads = entriesIn("/proc/self/task");
    bool started = true;
    const auto begin = std::chrono::steady_clock::now();
    // A start that waits for ever ends this program here, and the checks below go missing.
    alarm(120);
    standardErrorOf([&] { started = PortIo::InitializeWinIo(); });
    alarm(0);
    const auto waited =
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - begin)
            .count();
    std::string problem = started ? "InitializeWinIo is true; " : "";
    if (waited > 20)
        problem += "it waited " + std::to_string(waited) + " seconds; ";
    report("a port another program holds fails the start", problem);
    report("says who holds the port and what to do",
           expectReason("InitializeWinIo",
                        "/dev/parport0: the port is held by another program, through ppdev") +
               expectReason("InitializeWinIo", "close that program, then start again"));
    std::printf("%s\n", libraryReason().c_str());

    problem.clear();
    if (entriesIn("/proc/self/fd") != descriptors)
        problem += "a descriptor left open; ";
    if (entriesIn("/proc/self/task") != threads)
        problem += "a thread left behind; ";
    letGo(holder);
    if (waitpid(-1, nullptr, WNOHANG) != -1 || errno != ECHILD)
        problem += "a child process left behind; ";
    // A claim left waiting would get the port the moment the holder let go.
    if (!anotherProcessClaims(5))
        problem += "once the holder let go, another process could not claim the port; ";
    report("leaves nothing behind that claims the port later", problem);

    report("starts once the holder has let go",
           PortIo::InitializeWinIo() ? "" : "InitializeWinIo is false: " + libraryReason());
    PortIo::ShutdownWinIo();
}

// Another program that claims the ordinary way: a PPCLAIM that waits for as long as the port is
// held, which keeps every other program's ppdev requests waiting meanwhile. It says on a pipe
// when it has the port, holds it until told to let go, then releases it and ends. The alarm
// ends it should it wait for ever.
struct WaitingProgram {
    pid_t pid = -1;
    int claimed = -1; // reads a byte once it has the port
    int release = -1; // closed to make it let go
};

WaitingProgram startWaitingProgram(const char *device) {
    int claimed[2] = {-1, -1};
    int release[2] = {-1, -1};
    if (pipe(claimed) != 0 || pipe(release) != 0)
        return {};
    // A program of its own, not a fork: a fork would share the library's open devices, and
    // the library's close would then not let go of the port.
    const pid_t child = fork();
    if (child == 0) {
        close(claimed[0]);
        close(release[1]);
        execl("/proc/self/exe", "port_checks", "wait-and-claim", device,
              std::to_string(claimed[1]).c_str(), std::to_string(release[0]).c_str(), nullptr);
        _exit(127);
    }
    close(claimed[1]);
    close(release[0]);
    return {child, claimed[0], release[1]};
}

// The waiting program's own part: port_checks wait-and-claim DEVICE CLAIMED_FD RELEASE_FD.
int waitAndClaim(const char *device, int claimed, int release) {
    alarm(120);
    const int fd = open(device, O_RDWR);
    if (fd < 0 || ioctl(fd, PPCLAIM) != 0)
        return 1;
    char byte = 'y';
    if (write(claimed, &byte, 1) != 1)
        return 1;
    while (read(release, &byte, 1) > 0) {
    }
    return ioctl(fd, PPRELEASE) == 0 ? 0 : 1;
}

// Whether the waiting program has the port within the given time.
bool hasThePort(const WaitingProgram &program, int milliseconds) {
    pollfd ready = {program.claimed, POLLIN, 0};
    char byte = 0;
    return poll(&ready, 1, milliseconds) == 1 && read(program.claimed, &byte, 1) == 1;
}

// Lets it go and waits for it: true when it released the port and ended well.
bool endWaitingProgram(const WaitingProgram &program) {
    close(program.release);
    close(program.claimed);
    int status = 0;
    return waitpid(program.pid, &status, 0) == program.pid && WIFEXITED(status) &&
           WEXITSTATUS(status) == 0;
}

// On the ppdev path, a program that claims while the library is started gets the port between
// two calls; while it holds it a call fails, saying who holds it, and returns; once it has let
// go the calls work again.
void checkWaitingProgramOnThePpdevPath() {
    if (!PortIo::InitializeWinIo()) {
        report("another program gets the port between calls", "InitializeWinIo is false");
        return;
    }
    std::string problem;
    if (!PortIo::SetPortVal(dataPort, 0x42, 1))
        problem += "SetPortVal(378) is false: " + libraryReason() + "; ";
    const WaitingProgram other = startWaitingProgram(parallelPortDevice);
    if (!hasThePort(other, 10000))
        problem += "it did not get the port; ";
    report("another program gets the port between calls", problem);
    problem = expectSame("GetPortVal(378) while it holds the port", libraryRead(dataPort), -1);
    problem += expectReason("GetPortVal(378)", "/dev/parport0: the port is held by another "
                                               "program, through ppdev (ppdev0): close that "
                                               "program, then try again");
    if (PortIo::SetPortVal(dataPort, 0x24, 1))
        problem += "SetPortVal(378) is true while it holds the port; ";
    report("a call while it holds the port fails with its name", problem);
    problem = endWaitingProgram(other) ? "" : "it could not release the port; ";
    if (!PortIo::SetPortVal(dataPort, 0x24, 1))
        problem += "SetPortVal(378) is false: " + libraryReason() + "; ";
    problem += expectSame("/dev/port's 378", reference(dataPort), 0x24);
    problem += expectSame("GetPortVal(378)", libraryRead(dataPort), 0x24);
    report("calls work again once it lets go", problem);
    PortIo::ShutdownWinIo();
}

// With the I/O privilege the library keeps its claim: a program that claims meanwhile waits,
// which keeps every ppdev request waiting, and the library's calls, which make none, still
// return. It gets the port the moment the library stops.
void checkWaitingProgramOnTheDirectPath() {
    if (!PortIo::InitializeWinIo()) {
        report("calls return while another program waits for the port", "InitializeWinIo is false");
        return;
    }
    const WaitingProgram other = startWaitingProgram(parallelPortDevice);
    std::string problem = hasThePort(other, 1000) ? "it got the port while the library ran; " : "";
    for (int byte : {0x11, 0xEE}) {
        if (!PortIo::SetPortVal(dataPort, static_cast<std::uint32_t>(byte), 1))
            problem += "SetPortVal(378) is false; ";
        problem += expectSame("/dev/port's 378", reference(dataPort), byte);
        problem += expectSame("GetPortVal(378)", libraryRead(dataPort), byte);
    }
    problem += expectSame("GetPortVal(379)", libraryRead(statusPort), reference(statusPort));
    report("calls return while another program waits for the port", problem);
    PortIo::ShutdownWinIo();
    problem = hasThePort(other, 5000) ? "" : "it did not get the port; ";
    if (!endWaitingProgram(other))
        problem += "it could not release the port; ";
    report("the waiting program gets the port when the library stops", problem);
}

// The processes that sleep in the kernel's claim of a parallel port.
std::string processesWaitingForAPort() {
    std::string waiting;
    DIR *processes = opendir("/proc");
    while (const dirent *entry = processes ? readdir(processes) : nullptr) {
        char where[64] = {};
        const std::string path = std::string("/proc/") + entry->d_name + "/wchan";
        const int fd = open(path.c_str(), O_RDONLY);
        if (fd < 0)
            continue;
        const ssize_t length = read(fd, where, sizeof where - 1);
        close(fd);
        if (length > 0 && std::strstr(where, "parport"))
            waiting += std::string(entry->d_name) + " in " + where + "; ";
    }
    if (processes)
        closedir(processes);
    return waiting;
}

bool hasOpen(pid_t pid, const char *device) {
    const std::string folder = "/proc/" + std::to_string(pid) + "/fd";
    DIR *descriptors = opendir(folder.c_str());
    bool found = false;
    while (const dirent *entry = descriptors ? readdir(descriptors) : nullptr) {
        char target[256] = {};
        const std::string link = folder + "/" + entry->d_name;
        found = found || (readlink(link.c_str(), target, sizeof target - 1) > 0 &&
                          std::strcmp(target, device) == 0);
    }
    if (descriptors)
        closedir(descriptors);
    return found;
}

// A start ended by SIGTERM while it waits for a held port leaves nothing that waits for the
// port: the holder's release is not held up, and nobody gets the port for a start that is gone.
void checkKilledStart() {
    const Holder holder = holdThePort(parallelPortDevice);
    if (holder.pid < 0) {
        report("a start killed while it waits leaves nothing waiting",
               "the holder could not claim the port");
        return;
    }
    const pid_t start = fork();
    if (start == 0)
        _exit(PortIo::InitializeWinIo() ? 0 : 1);
    std::string problem;
    bool opened = false;
    for (int i = 0; i < 1000 && !opened; ++i) {
        opened = hasOpen(start, parallelPortDevice);
        const timespec pause = {0, 1000000};
        nanosleep(&pause, nullptr);
    }
    if (!opened)
        problem += "the start never opened the port; ";
    kill(start, SIGTERM);
    int status = 0;
    waitpid(start, &status, 0);
    if (!WIFSIGNALED(status))
        problem += "the start ended before the signal came; ";
    problem += processesWaitingForAPort();
    letGo(holder);
    if (!anotherProcessClaims(5))
        problem += "once the holder let go, another process could not claim the port; ";
    problem += processesWaitingForAPort();
    report("a start killed while it waits leaves nothing waiting", problem);
}

// A program that claims the port, the ordinary way, and lets it go every 50 ms: the library's
// starts and calls wait for it, each for a moment, and none fails. It lets go by closing its
// device: one that let go with PPRELEASE could meet a claim of the library in the microseconds
// between the library's look at the holder and its claim, and both would then wait, a limit of
// the kernel's that the README gives (Real hardware).
void checkBusyNeighbour() {
    const pid_t neighbour = fork();
    if (neighbour == 0) {
        alarm(120);
        const timespec half = {0, 25000000};
        for (;;) {
            const int fd = open(parallelPortDevice, O_RDWR);
            if (fd < 0 || ioctl(fd, PPCLAIM) != 0)
                _exit(1);
            nanosleep(&half, nullptr);
            close(fd);
            nanosleep(&half, nullptr);
        }
    }
    std::string problem;
    int calls = 0;
    for (int start = 0; start < 5; ++start) {
        if (!PortIo::InitializeWinIo()) {
            problem += "InitializeWinIo is false: " + libraryReason() + "; ";
            continue;
        }
        for (int byte = 0; byte < 10; ++byte, ++calls) {
            if (!PortIo::SetPortVal(dataPort, static_cast<std::uint32_t>(byte), 1))
                problem += "SetPortVal(378) is false: " + libraryReason() + "; ";
            const int read = libraryRead(dataPort);
            if (read != byte)
                problem += "GetPortVal(378) is " + hex(read) + ": " + libraryReason() + "; ";
        }
        PortIo::ShutdownWinIo();
    }
    kill(neighbour, SIGKILL);
    waitpid(neighbour, nullptr, 0);
    std::printf("%d starts and %d calls beside a program that claims every 50 ms\n", 5, calls * 2);
    report("a program that claims every 50 ms fails no start and no call", problem);
}

// Two parallel ports, 378 and 278, and another program holds 278 from before the start: the
// start succeeds, 378 works, 278 fails with the holder's name, with "start again" where the
// library keeps its claims for the run (root) and "try again" where it claims for a call.
void checkTwoPortsOneHeld(bool root) {
    const Holder holder = holdThePort("/dev/parport1");
    if (holder.pid < 0) {
        report("two ports, one held: the start", "the holder could not claim parport1");
        return;
    }
    const bool started = PortIo::InitializeWinIo();
    report("two ports, one held: the start",
           started ? "" : "InitializeWinIo is false: " + libraryReason());
    std::string problem;
    if (!PortIo::SetPortVal(dataPort, 0x5C, 1))
        problem += "SetPortVal(378) is false: " + libraryReason() + "; ";
    problem += expectSame("/dev/port's 378", reference(dataPort), 0x5C);
    problem += expectSame("GetPortVal(378)", libraryRead(dataPort), 0x5C);
    report("two ports, one held: the free one works", problem);
    problem = expectSame("GetPortVal(278)", libraryRead(otherPort), -1);
    problem += expectReason("GetPortVal(278)",
                            std::string("/dev/parport1: the port is held by another program, "
                                        "through ppdev (ppdev1): close that program, then ") +
                                (root ? "start again" : "try again"));
    report("two ports, one held: the held one fails with its holder", problem);
    PortIo::ShutdownWinIo();
    letGo(holder);
}

// A print job runs through the printer driver, one open of /dev/lp0 and many writes, until the
// file stop appears; meanwhile the library writes the data register and reads the status. lp
// keeps the port across its writes unless a claim waits for it: each call waits in the kernel's
// claim until the end of lp's current write, and none fails. The job's bytes are compared on
// the host.
void checkCallsDuringAPrintJob(const std::string &stop) {
    const char *name = "calls during the print job wait for its writes, and none fails";
    if (!PortIo::InitializeWinIo()) {
        report(name, "InitializeWinIo is false: " + libraryReason());
        return;
    }
    std::string problem;
    int calls = 0;
    int waited = 0;
    long longest = 0;
    struct stat file = {};
    for (std::uint32_t byte = 0; stat(stop.c_str(), &file) != 0; ++byte) {
        std::uint32_t status = 0;
        const auto begin = std::chrono::steady_clock::now();
        if (!PortIo::SetPortVal(dataPort, byte & 0xFF, 1) ||
            !PortIo::GetPortVal(statusPort, &status, 1)) {
            problem += "a call failed: " + libraryReason() + "; ";
            break;
        }
        const long took = static_cast<long>(std::chrono::duration_cast<std::chrono::microseconds>(
                                                std::chrono::steady_clock::now() - begin)
                                                .count());
        longest = std::max(longest, took);
        waited += took > 1000 ? 1 : 0;
        ++calls;
        const timespec pause = {0, 20000000};
        nanosleep(&pause, nullptr);
    }
    PortIo::ShutdownWinIo();
    std::printf("%d pairs of calls during the print job, %d waited more than 1 ms for lp, the "
                "longest %.1f ms\n",
                calls, waited, static_cast<double>(longest) / 1000);
    if (calls == 0)
        problem += "no call was made during the job; ";
    report(name, problem);
}

// The kernel's list says the port has no I/O address (base 0, as for a USB adapter; the init
// script lays a file over base-addr): root, with the I/O privilege, reaches it through ppdev at
// 0 to 2, which lands on the port at 378, and never by out at port 0, the DMA controller.
void checkPortWithoutIoAddress() {
    if (!PortIo::InitializeWinIo()) {
        report("a port without an I/O address is reached through ppdev",
               "InitializeWinIo is false: " + libraryReason());
        return;
    }
    std::string problem;
    for (int byte : {0x5A, 0xA5}) {
        if (!PortIo::SetPortVal(0, static_cast<std::uint32_t>(byte), 1))
            problem += "SetPortVal(0) is false: " + libraryReason() + "; ";
        problem += expectSame("/dev/port's 378", reference(dataPort), byte);
        problem += expectSame("GetPortVal(0)", libraryRead(0), byte);
    }
    problem += expectSame("GetPortVal(1)", libraryRead(1), reference(statusPort));
    if (PortIo::SetPortVal(1, 0, 1))
        problem += "SetPortVal(1), its status register, is true; ";
    problem += expectReason("SetPortVal(1)", "that port has no address in the PC's I/O space");
    problem += expectSame("GetPortVal(278), by in", libraryRead(otherPort), reference(otherPort));
    PortIo::ShutdownWinIo();
    report("a port without an I/O address is reached through ppdev", problem);
}

// Root under lockdown has ppdev only: another port, and a status write, are refused, and the
// reasons say that lockdown refuses them, not that only root may.
void checkLockdownReasons() {
    if (!PortIo::InitializeWinIo()) {
        report("refusals name the lockdown", "InitializeWinIo is false: " + libraryReason());
        return;
    }
    const std::string lockdown =
        "the kernel is locked down (integrity), which refuses /dev/port even to root";
    std::string problem = expectSame("GetPortVal(3F8)", libraryRead(0x3F8), -1);
    problem += expectReason("GetPortVal(3F8)", "and /dev/port is not open: " + lockdown);
    if (libraryReason().find("only root") != std::string::npos)
        problem += "the reason for GetPortVal(3F8) says only root may; ";
    if (PortIo::SetPortVal(statusPort, 0, 1))
        problem += "SetPortVal(379) is true; ";
    problem += expectReason("SetPortVal(379)", "the status register of the parallel port at 378: "
                                               "ppdev cannot write it, and " +
                                                   lockdown);
    PortIo::ShutdownWinIo();
    report("refusals name the lockdown", problem);
}

void checkStopped() {
    std::string problem = expectSame("GetPortVal(378)", libraryRead(dataPort), -1);
    if (PortIo::SetPortVal(dataPort, 0, 1))
        problem += "SetPortVal(378) is true; ";
    PortIo::ShutdownWinIo();
    if (!PortIo::InitializeWinIo())
        problem += "InitializeWinIo is false the second time; ";
    problem += expectSame("GetPortVal(378) after a new start", libraryRead(dataPort), 0x89);
    PortIo::ShutdownWinIo();
    report("stops and starts again", problem);
}

void checkReachingThePort(bool otherPortsReachable, bool claimKeptForTheRun) {
    checkStart();
    checkParallelPortRegisters();
    checkOtherPorts(otherPortsReachable);
    checkBesideTheRegisters(otherPortsReachable);
    checkOnlyByteAccess();
    checkClaim(claimKeptForTheRun);
    checkStopped();
}

// The kernel gives the I/O privilege to each thread on its own: a thread that was already
// running when the library started reaches the ports too, by in and out, and is not ended for
// an I/O instruction it may not make.
void checkThreadStartedBeforeTheStart() {
    std::atomic<bool> started{false};
    std::string problem;
    std::thread thread([&] {
        while (!started)
            std::this_thread::yield();
        if (!PortIo::SetPortVal(dataPort, 0x6B, 1))
            problem += "SetPortVal(378) is false: " + libraryReason() + "; ";
        problem += expectSame("GetPortVal(378)", libraryRead(dataPort), 0x6B);
        problem += expectSame("GetPortVal(278)", libraryRead(otherPort), reference(otherPort));
    });
    if (!PortIo::InitializeWinIo())
        problem += "InitializeWinIo is false: " + libraryReason() + "; ";
    started = true;
    thread.join();
    problem += expectSame("/dev/port's 378", reference(dataPort), 0x6B);
    PortIo::ShutdownWinIo();
    report("a thread started before InitializeWinIo reaches the ports", problem);
}

// Root reaches it with in and out: checkNoSystemCallOnTheDirectPath proves that no system call
// is involved.
std::string highPortRoundTrip(int byte) {
    std::string problem;
    if (!PortIo::SetPortVal(highPort, static_cast<std::uint32_t>(byte), 1))
        problem += "SetPortVal(4378, " + hex(byte) + ") is false; ";
    problem += expectSame("/dev/port's 4378", reference(highPort), byte);
    problem += expectSame("GetPortVal(4378)", libraryRead(highPort), byte);
    return problem;
}

void checkDirectAboveIoperm() {
    PortIo::InitializeWinIo();
    std::string problem = highPortRoundTrip(0xA5);
    problem += highPortRoundTrip(0x3C);
    report("port above 3FF", problem);
    PortIo::ShutdownWinIo();
}

// With the privilege, an access is an in or out instruction and nothing else: the system calls
// of the other paths are made to fail, and every access must still work.
void checkNoSystemCallOnTheDirectPath() {
    PortIo::InitializeWinIo();
    if (!denySystemCalls({SYS_ioctl, SYS_pread64, SYS_pwrite64, SYS_preadv, SYS_pwritev})) {
        report("direct path makes no system call", std::string("seccomp: ") + std::strerror(errno));
        return;
    }
    std::string problem;
    if (!PortIo::SetPortVal(dataPort, 0x3C, 1))
        problem += "SetPortVal(378) is false; ";
    problem += expectSame("/dev/port's 378", reference(dataPort), 0x3C);
    problem += expectSame("GetPortVal(378)", libraryRead(dataPort), 0x3C);
    problem += expectSame("GetPortVal(379)", libraryRead(statusPort), reference(statusPort));
    problem += expectSame("GetPortVal(278)", libraryRead(otherPort), reference(otherPort));
    problem += highPortRoundTrip(0x5A);
    report("direct path makes no system call", problem);
}

void checkNoAccess() {
    bool started = true;
    const std::string printed = standardErrorOf([&] { started = PortIo::InitializeWinIo(); });
    report("InitializeWinIo is false", started ? "it is true" : "");
    // One line per device, in the order they were tried.
    const std::string expected =
        "/dev/parport0: Permission denied (members of the lp group may open it: add yourself to "
        "that group, then log in again)\n/dev/port: Permission denied (only root or a process "
        "with CAP_SYS_RAWIO may open it)";
    const std::string reason = libraryReason();
    std::string problem;
    if (reason != expected)
        problem = "the reason is \"" + reason + "\", expected \"" + expected + "\"";
    report("says which devices and what gives access", problem);
    std::fputs(printed.c_str(), stdout);
    problem = expectSame("GetPortVal(378)", libraryRead(dataPort), -1);
    problem += expectReason("GetPortVal(378)", "the library is not started");
    if (PortIo::SetPortVal(dataPort, 0, 1))
        problem += "SetPortVal(378) is true; ";
    PortIo::ShutdownWinIo();
    PortIo::ShutdownWinIo();
    report("refuses every port", problem);
}

} // namespace

int main(int argc, char *argv[]) {
    situation = argc > 1 ? argv[1] : "";
    const std::string which = situation;
    if (which == "claim-probe")
        return anotherProcessClaims(1) ? 0 : 1;
    if (which == "root-lockdown") {
        checkLockdownReasons();
        return failures == 0 ? 0 : 1;
    }
    if (which == "wait-and-claim" && argc > 4)
        return waitAndClaim(argv[2], std::atoi(argv[3]), std::atoi(argv[4]));
    if (which == "hold" && argc > 2) {
        const Holder holder = holdThePort(parallelPortDevice);
        if (holder.pid < 0)
            return 1;
        std::printf("holding\n");
        std::fflush(stdout);
        sleep(static_cast<unsigned>(std::atoi(argv[2])));
        letGo(holder);
        return 0;
    }
    if (reference(dataPort) < 0) {
        std::printf("CHECK %s reference: FAILED: no /dev/port on descriptor 3: %s\n", situation,
                    std::strerror(errno));
        return 1;
    }
    if (which == "root-direct") {
        checkThreadStartedBeforeTheStart();
        checkReachingThePort(true, true);
        checkDirectAboveIoperm();
        checkNoSystemCallOnTheDirectPath(); // last: the confinement cannot be lifted
    } else if (which == "root-ppdev-devport") {
        // Root without the I/O privilege: what the library does on a kernel that refuses it.
        if (!denySystemCalls({SYS_ioperm, SYS_iopl})) {
            report("confinement", std::string("seccomp: ") + std::strerror(errno));
            return 1;
        }
        checkReachingThePort(true, false);
    } else if (which == "lp-user") {
        checkReachingThePort(false, false);
        checkHeldPort();
    } else if (which == "lp-user-sharing") {
        checkWaitingProgramOnThePpdevPath();
        checkKilledStart();
        checkBusyNeighbour();
    } else if (which == "root-direct-sharing") {
        checkWaitingProgramOnTheDirectPath();
    } else if (which == "two-ports-lp-user" || which == "two-ports-root") {
        checkTwoPortsOneHeld(which == "two-ports-root");
    } else if (which == "print-job-pokes") {
        checkCallsDuringAPrintJob(argc > 2 ? argv[2] : "");
    } else if (which == "root-port-without-io-address") {
        checkPortWithoutIoAddress();
    } else if (which == "nobody") {
        checkNoAccess();
    } else {
        std::fprintf(stderr, "usage: port_checks SITUATION (see the opening comment)\n");
        return 2;
    }
    return failures == 0 ? 0 : 1;
}
