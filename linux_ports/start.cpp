// InitializeWinIo's work: what the machine gives (the I/O privilege, /dev/port), the parallel
// ports the kernel lists, each one claimed and bound to its way of being reached.
#include "claim.h"
#include "hardware.h"
#include "reasons.h"
#include "session.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace {

// The kernel's lockdown mode, the bracketed word of "none [integrity] confidentiality", or an
// empty string when it is off or unknown.
std::string lockdownMode() {
    const std::string path = deviceRoot + std::string("/sys/kernel/security/lockdown");
    const int fd = openSystemFile(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return std::string();
    char text[128] = {};
    const ssize_t length = read(fd, text, sizeof text - 1);
    closeDevice(fd);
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

void openDevPort(Session &running, Problems &problems) {
    running.devPortPath = deviceRoot + std::string("/dev/port");
    running.devPortFd = openSystemFile(running.devPortPath.c_str(), O_RDWR | O_CLOEXEC);
    if (running.devPortFd >= 0)
        return;
    const int error = errno;
    if (error != EPERM && error != EACCES) {
        problems.push_back(describe(running.devPortPath, error, nullptr));
        return;
    }
    running.devPortLockdown = lockdownMode();
    const std::string lockdown = "the kernel is locked down (" + running.devPortLockdown +
                                 "), which forbids it even to root";
    problems.push_back(describe(running.devPortPath, error,
                                running.devPortLockdown.empty()
                                    ? "only root or a process with CAP_SYS_RAWIO may open it"
                                    : lockdown.c_str()));
}

// Claims each parallel port, the ports together waiting about two seconds at most for other
// holders. A port whose registers the I/O privilege covers keeps its claim for the run and is
// reached by in and out: no ppdev request after the start, so that another program's claim
// that waits in the kernel holds up no call. One held by another program is refused for the
// run, since claiming it later would be a ppdev request made while the others are held. Every
// other port is let go at once and claimed for each call; a held one stays served (its calls
// wait for it). Returns the lines of the held ports.
Problems claimParallelPorts(Session &running, Problems &problems) {
    Problems held;
    Deadline deadline;
    int kept = 0;
    for (int i = 0; i < running.portCount; ++i) {
        ParallelPort &port = running.ports[i];
        const bool forRun = port.ioAddress && port.base + registerCount <= int(running.directEnd);
        bool isHeld = false;
        std::string problem = claimPort(port, deadline, "start again", isHeld);
        if (problem.empty() && forRun) {
            keepForTheRun(port);
            port.claimedForRun = true;
        } else if (problem.empty() && !releasePort(port)) {
            problem = describe(port.path, errno, nullptr) + " (letting go of the port)";
            port.refusal = problem;
            problems.push_back(problem);
        } else if (!problem.empty() && isHeld) {
            held.push_back(problem);
            if (forRun)
                port.refusal = problem;
        } else if (!problem.empty() && port.ioAddress && !port.lost) {
            // Not a port ppdev can serve: its registers are other ports, as if it were not there.
            problems.push_back(problem);
            closeDevice(port.fd);
            if (port.holderFd >= 0)
                closeDevice(port.holderFd);
            port = ParallelPort();
            continue;
        } else if (!problem.empty()) {
            problems.push_back(problem);
            port.refusal = port.ioAddress ? problem
                                          : problem + ": it has no address in the PC's I/O "
                                                      "space, and only ppdev reaches it";
        }
        port.registers = port.claimedForRun ? &inOut : &ppdevForTheCall;
        if (kept != i)
            running.ports[kept] = std::move(port);
        ++kept;
    }
    running.portCount = kept;
    return held;
}

// ppdev cannot write a status register: in and out can under a claim for the run, /dev/port
// under a claim for the call; nothing reaches one without an I/O address.
void bindStatusWrites(Session &running) {
    for (int i = 0; i < running.portCount; ++i) {
        ParallelPort &port = running.ports[i];
        port.statusWrite = port.claimedForRun                         ? &inOut
                           : port.ioAddress && running.devPortFd >= 0 ? &devPortForTheCall
                                                                      : nullptr;
    }
}

} // namespace

std::uint32_t startSession() {
    // Started twice, it starts afresh: a second claim of a port already claimed would fail.
    stopSession();
    Session &running = session();
    running.directEnd = grantDirectAccess();
    grantedDirectAccess(running.directEnd);
    Problems problems;
    running.portCount = openParallelPorts(running.ports, problems);
    const Problems held = claimParallelPorts(running, problems);
    openDevPort(running, problems);
    bindStatusWrites(running);

    int served = 0;
    bool everyPortDirect = running.directEnd > 0;
    for (int i = 0; i < running.portCount; ++i) {
        served += running.ports[i].refusal.empty() ? 1 : 0;
        everyPortDirect =
            everyPortDirect && running.ports[i].claimedForRun && running.ports[i].refusal.empty();
    }
    // A port held now is one its calls wait for (where the claims are not kept for the run,
    // it is served, and counted among the held); with nothing else to serve, the start says
    // who holds it.
    const bool anyFreePort = served > (running.directEnd > 0 ? 0 : int(held.size()));
    if (running.directEnd > 0 || running.devPortFd >= 0 || anyFreePort) {
        running.everyPortDirect = everyPortDirect;
        running.started = true;
        return succeed();
    }
    stopSession();
    // The caller shows the reason (GetWinIoReason): a library that printed it too would say
    // everything twice. When a port is held, that is all that stands in the way of this user.
    std::string reason;
    for (const std::string &problem : held.empty() ? problems : held)
        reason += (reason.empty() ? "" : "\n") + problem;
    return fail(reason);
}
