// The hardware library on the emulated PC, through the program's own binding, which loads the
// WinIo.dll beside this program. The guest's init script runs it once per situation:
//   port_checks root-direct | root-ppdev-devport | lp-user | nobody
// with /dev/port open for reading on descriptor 3, opened by root: every byte the library reads
// or writes is checked against what that other path sees. Each check prints one line,
// "CHECK <situation> <name>: ok" or "... FAILED: <why>", and the host expects every one.
//   port_checks claim-probe
// exits with 0 when it could claim the parallel port within a second, for the init script to
// see whether a running program holds it.
#include "deny_system_calls.h"
#include "port_io.h"
#include "winio.h"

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
#include <string>
#include <sys/ioctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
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
                                "port 278 is not a register of a parallel port (378-37A), and "
                                "/dev/port is not open: only root may reach other ports");
        if (PortIo::SetPortVal(statusPort, 0, 1))
            problem += "SetPortVal(379) is true; ";
        problem += expectReason("SetPortVal(379)",
                                "port 379 is the status register of the parallel port at 378: "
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
        const std::string refused =
            "port " + portName(port) + " is not a register of a parallel port";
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

void checkClaim() {
    report("claim keeps other programs away",
           anotherProcessClaims(1) ? "another process claimed the port" : "");
    PortIo::ShutdownWinIo();
    report("another process claims after ShutdownWinIo",
           anotherProcessClaims(10) ? "" : "it could not claim the port");
}

// A process that claims the parallel port and holds it until the pipe it reads is closed.
struct Holder {
    pid_t pid = -1;
    int release = -1;
};

Holder holdThePort() {
    int ready[2] = {-1, -1};
    int release[2] = {-1, -1};
    if (pipe(ready) != 0 || pipe(release) != 0)
        return {};
    const pid_t child = fork();
    if (child == 0) {
        close(ready[0]);
        close(release[1]);
        const int fd = open(parallelPortDevice, O_RDWR);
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
    const Holder holder = holdThePort();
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

void checkReachingThePort(bool otherPortsReachable) {
    checkStart();
    checkParallelPortRegisters();
    checkOtherPorts(otherPortsReachable);
    checkBesideTheRegisters(otherPortsReachable);
    checkOnlyByteAccess();
    checkClaim();
    checkStopped();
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
    if (reference(dataPort) < 0) {
        std::printf("CHECK %s reference: FAILED: no /dev/port on descriptor 3: %s\n", situation,
                    std::strerror(errno));
        return 1;
    }
    if (which == "root-direct") {
        checkReachingThePort(true);
        checkDirectAboveIoperm();
        checkNoSystemCallOnTheDirectPath(); // last: the confinement cannot be lifted
    } else if (which == "root-ppdev-devport") {
        // Root without the I/O privilege: what the library does on a kernel that refuses it.
        if (!denySystemCalls({SYS_ioperm, SYS_iopl})) {
            report("confinement", std::string("seccomp: ") + std::strerror(errno));
            return 1;
        }
        checkReachingThePort(true);
    } else if (which == "lp-user") {
        checkReachingThePort(false);
        checkHeldPort();
    } else if (which == "nobody") {
        checkNoAccess();
    } else {
        std::fprintf(stderr, "usage: port_checks root-direct|root-ppdev-devport|lp-user|nobody\n");
        return 2;
    }
    return failures == 0 ? 0 : 1;
}
