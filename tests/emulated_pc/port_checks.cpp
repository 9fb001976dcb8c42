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

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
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
constexpr std::uint16_t emptyPort = 0x278; // no second parallel port: an empty bus
constexpr std::uint16_t highPort = 0x4000; // above ioperm's range, also empty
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

    // ppdev keeps the direction and interrupt bits of the control register to itself, so only
    // the four output lines are compared.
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
        problem += expectSame("GetPortVal(278)", libraryRead(emptyPort), reference(emptyPort));
        if (!PortIo::SetPortVal(statusPort, 0, 1))
            problem += "SetPortVal(379) is false; ";
    } else {
        problem += expectSame("GetPortVal(278)", libraryRead(emptyPort), -1);
        if (PortIo::SetPortVal(statusPort, 0, 1))
            problem += "SetPortVal(379) is true; ";
    }
    report(reachable ? "other ports and the status write reached"
                     : "other ports and the status write refused",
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
    checkOnlyByteAccess();
    checkClaim();
    checkStopped();
}

void checkDirectAboveIoperm() {
    PortIo::InitializeWinIo();
    report("port above 3FF",
           expectSame("GetPortVal(4000)", libraryRead(highPort), reference(highPort)));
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
    problem += expectSame("GetPortVal(278)", libraryRead(emptyPort), reference(emptyPort));
    report("direct path makes no system call", problem);
}

void checkNoAccess() {
    bool started = true;
    const std::string printed = standardErrorOf([&] { started = PortIo::InitializeWinIo(); });
    report("InitializeWinIo is false", started ? "it is true" : "");
    std::string problem;
    for (const char *expected : {"/dev/parport0: Permission denied", "the lp group may open it",
                                 "/dev/port: ", "CAP_SYS_RAWIO"}) {
        if (printed.find(expected) == std::string::npos)
            problem += std::string("no \"") + expected + "\"; ";
    }
    report("says which devices and what gives access",
           problem.empty() ? "" : problem + "it printed: " + printed);
    std::fputs(printed.c_str(), stdout);
    problem = expectSame("GetPortVal(378)", libraryRead(dataPort), -1);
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
    } else if (which == "nobody") {
        checkNoAccess();
    } else {
        std::fprintf(stderr, "usage: port_checks root-direct|root-ppdev-devport|lp-user|nobody\n");
        return 2;
    }
    return failures == 0 ? 0 : 1;
}
