#include "session.h"

#include "hardware.h"

#include <pthread.h>
#include <time.h>

Session &theSession = *new Session;
std::atomic<int> callsInProgress{0};
std::atomic<bool> changeUnderWay{false};

namespace {

// One change at a time, and the calls that came during one wait for its end: writers first.
const pthread_rwlock_t unlockedSession = PTHREAD_RWLOCK_WRITER_NONRECURSIVE_INITIALIZER_NP;
pthread_rwlock_t sessionLock = unlockedSession;

const char *const parentsClaimReason =
    "the port is claimed for the run by the process that started the library, of which this "
    "one is a child (fork): call InitializeWinIo in this process to claim it here";

// A child of fork holds the parent's open devices, their locks and their claims, and has
// only the forking thread. Its copies are closed, which lets go of nothing the parent holds
// (the parent still has them open): a port claimed for each call opens its own device at its
// next call, one claimed for the run stays the parent's.
void forgetTheParentsDevices() {
    sessionLock = unlockedSession;
    callsInProgress = 0;
    Session &running = session();
    running.forkedMidChange = changeUnderWay;
    changeUnderWay = false;
    if (running.forkedMidChange) {
        running.started = false;
        return;
    }
    running.everyPortDirect = false;
    for (int i = 0; i < running.portCount; ++i) {
        ParallelPort &port = running.ports[i];
        port.turns = Turns();
        if (port.fd >= 0)
            closeDevice(port.fd);
        port.fd = -1;
        port.parentsClaim = port.claimedForRun;
    }
}

pthread_once_t forkHandler = PTHREAD_ONCE_INIT;

void registerForkHandler() {
    pthread_atfork(nullptr, nullptr, forgetTheParentsDevices);
}

Route way(const AccessMethod *method, ParallelPort *port, std::uint16_t where, int fd = -1,
          std::string_view refusal = std::string_view()) {
    Route route;
    route.method = method;
    route.port = port;
    route.where = where;
    route.fd = fd;
    route.refusal = refusal;
    return route;
}

} // namespace

void SessionReader::waitForTheChange() {
    callsInProgress.fetch_sub(1);
    pthread_rwlock_rdlock(&sessionLock);
    m_afterAChange = true;
}

void SessionReader::endAfterTheChange() {
    pthread_rwlock_unlock(&sessionLock);
}

SessionWriter::SessionWriter() {
    pthread_once(&forkHandler, registerForkHandler);
    pthread_rwlock_wrlock(&sessionLock);
    changeUnderWay = true;
    while (callsInProgress.load() != 0) {
        const timespec pause = {0, 100000};
        nanosleep(&pause, nullptr);
    }
}

SessionWriter::~SessionWriter() {
    changeUnderWay = false;
    pthread_rwlock_unlock(&sessionLock);
}

void stopSession() {
    Session &running = session();
    running.started = false;
    running.everyPortDirect = false;
    running.forkedMidChange = false;
    // Closing a ppdev device lets go of its claim and, unlike PPRELEASE, never waits behind
    // another program's claim. A lost device stays open until the process ends: closing it
    // could corrupt the kernel's list of the port's waiters.
    for (int i = 0; i < running.portCount; ++i) {
        ParallelPort &port = running.ports[i];
        if (port.fd >= 0 && !port.lost)
            closeDevice(port.fd);
        if (port.holderFd >= 0)
            closeDevice(port.holderFd);
        port = ParallelPort();
    }
    running.portCount = 0;
    if (running.devPortFd >= 0)
        closeDevice(running.devPortFd);
    running.devPortFd = -1;
    running.devPortLockdown.clear();
    if (running.directEnd > 0)
        releaseDirectAccess();
    running.directEnd = 0;
}

Route routeTo(std::uint16_t port, bool write) {
    Session &running = session();
    if (running.everyPortDirect && port < running.directEnd)
        return way(&inOut, nullptr, port);
    for (int i = 0; i < running.portCount; ++i) {
        ParallelPort &parallel = running.ports[i];
        const auto offset = static_cast<std::uint16_t>(port - parallel.base);
        if (port < parallel.base || offset >= registerCount)
            continue;
        if (parallel.parentsClaim)
            return way(nullptr, &parallel, port, -1, parentsClaimReason);
        if (!parallel.refusal.empty())
            return way(nullptr, &parallel, port, -1, parallel.refusal);
        if (write && offset == statusOffset)
            return way(parallel.statusWrite, &parallel, port, running.devPortFd);
        return way(parallel.registers, &parallel, parallel.claimedForRun ? port : offset);
    }
    if (port < running.directEnd)
        return way(&inOut, nullptr, port);
    if (running.devPortFd >= 0)
        return way(&devPort, nullptr, port, running.devPortFd);
    return Route();
}

bool firstServedPort(std::uint16_t &base) {
    const Session &running = session();
    for (int i = 0; i < running.portCount; ++i) {
        const ParallelPort &port = running.ports[i];
        if (port.refusal.empty() && !port.parentsClaim) {
            base = port.base;
            return true;
        }
    }
    return false;
}
