// The sandboxed hardware library must never reach a real device, even when one, or a link to
// one, is planted in its sandbox folder, and must not even open it: opening some devices acts
// on them. /dev/null stands in for a device: harmless to any request, yet a library that used
// it would start on it. A FIFO stands in for one that must not be opened: inotify reports
// every open of it, and one opened for reading would block.
//   sandbox_refuses_devices LIBRARY SANDBOX_ROOT
#include "winio.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <string>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>

namespace {

int failures = 0;

void expect(bool condition, const std::string &what) {
    std::printf("%s: %s\n", condition ? "ok" : "FAILED", what.c_str());
    std::fflush(stdout);
    failures += condition ? 0 : 1;
}

void plant(const std::string &path, const char *target) {
    unlink(path.c_str());
    if (target && symlink(target, path.c_str()) != 0)
        std::perror(path.c_str());
}

void plantFifo(const std::string &path) {
    unlink(path.c_str());
    if (mkfifo(path.c_str(), 0644) != 0)
        std::perror(path.c_str());
}

bool makePlainFile(const std::string &path, off_t size) {
    unlink(path.c_str());
    const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_EXCL, 0644);
    return fd >= 0 && ftruncate(fd, size) == 0 && close(fd) == 0;
}

// Whether anything opened the file at path while start ran; the watch follows the file, not
// its name, so an open through a link counts too.
bool openedDuring(const std::string &path, InitializeWinIoFunction start, bool &started) {
    const int watcher = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (watcher < 0 || inotify_add_watch(watcher, path.c_str(), IN_OPEN) < 0) {
        std::perror(path.c_str());
        return true;
    }
    started = start() != 0;
    char events[4096];
    const bool opened = read(watcher, events, sizeof events) > 0;
    close(watcher);
    return opened;
}

} // namespace

int main(int argc, char *argv[]) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: sandbox_refuses_devices LIBRARY SANDBOX_ROOT\n");
        return 2;
    }
    // A library that opened a FIFO for reading would wait here for ever.
    alarm(30);
    void *library = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
    if (!library) {
        std::fprintf(stderr, "%s\n", dlerror());
        return 2;
    }
    auto initialize = reinterpret_cast<InitializeWinIoFunction>(dlsym(library, "InitializeWinIo"));
    auto shutdown = reinterpret_cast<ShutdownWinIoFunction>(dlsym(library, "ShutdownWinIo"));
    if (!initialize || !shutdown)
        return 2;

    const std::string root = argv[2];
    const std::string parportFolder = root + "/proc/sys/dev/parport/parport0";
    for (const std::string &folder :
         {root, root + "/dev", root + "/proc", root + "/proc/sys", root + "/proc/sys/dev",
          root + "/proc/sys/dev/parport", parportFolder})
        mkdir(folder.c_str(), 0755);
    const std::string port = root + "/dev/port";
    const std::string parallelPort = root + "/dev/parport0";
    const std::string baseAddress = parportFolder + "/base-addr";
    const std::string fifo = root + "/fifo";
    unlink(baseAddress.c_str());

    plant(port, "/dev/null");
    plant(parallelPort, "/dev/null");
    expect(!initialize(), "a link to a device as dev/port and dev/parport0 is refused");
    shutdown();

    bool started = true;
    plantFifo(port);
    plantFifo(parallelPort);
    expect(!openedDuring(port, initialize, started) && !started,
           "a FIFO as dev/port is refused without being opened");
    shutdown();
    expect(!openedDuring(parallelPort, initialize, started) && !started,
           "a FIFO as dev/parport0 is refused without being opened");
    shutdown();

    plantFifo(fifo);
    plant(port, fifo.c_str());
    expect(!openedDuring(fifo, initialize, started) && !started,
           "a link to a FIFO as dev/port is refused without being opened");
    shutdown();

    // The kernel's files are looked at as the devices are: a FIFO as base-addr, read once the
    // parallel port device has opened, is not opened either.
    expect(makePlainFile(parallelPort, 0), "a plain file stands in for dev/parport0");
    plantFifo(baseAddress);
    expect(!openedDuring(baseAddress, initialize, started) && !started,
           "a FIFO as the parallel port's base-addr is refused without being opened");
    shutdown();

    plant(parallelPort, nullptr);
    plant(baseAddress, nullptr);
    plant(fifo, nullptr);
    expect(makePlainFile(port, 0x10000), "a plain file of 64 KiB stands in for dev/port");
    expect(initialize() != 0, "a plain dev/port is used");
    shutdown();
    plant(port, nullptr);
    return failures == 0 ? 0 : 1;
}
