// The sandboxed hardware library must never reach a real device, even when one, or a link to
// one, is planted in its sandbox folder. /dev/null stands in for the device: harmless to any
// request, yet a library that used it would start on it.
//   sandbox_refuses_devices LIBRARY SANDBOX_ROOT
#include "winio.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>

namespace {

int failures = 0;

void expect(bool condition, const char *what) {
    std::printf("%s: %s\n", condition ? "ok" : "FAILED", what);
    failures += condition ? 0 : 1;
}

void plant(const std::string &path, const char *target) {
    unlink(path.c_str());
    if (target && symlink(target, path.c_str()) != 0)
        std::perror(path.c_str());
}

} // namespace

int main(int argc, char *argv[]) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: sandbox_refuses_devices LIBRARY SANDBOX_ROOT\n");
        return 2;
    }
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
    mkdir(root.c_str(), 0755);
    mkdir((root + "/dev").c_str(), 0755);
    const std::string port = root + "/dev/port";
    const std::string parallelPort = root + "/dev/parport0";

    plant(port, "/dev/null");
    plant(parallelPort, "/dev/null");
    expect(!initialize(), "a link to a device as dev/port and dev/parport0 is refused");
    shutdown();

    plant(parallelPort, nullptr);
    plant(port, nullptr);
    const int plain = open(port.c_str(), O_RDWR | O_CREAT | O_EXCL, 0644);
    expect(plain >= 0 && ftruncate(plain, 0x10000) == 0 && close(plain) == 0,
           "a plain file of 64 KiB stands in for dev/port");
    expect(initialize() != 0, "a plain dev/port is used");
    shutdown();
    return failures == 0 ? 0 : 1;
}
