// An application that stops the library from its own atexit handler, registered before it
// loaded the library: the handler runs after the library's own objects would have been
// destroyed, so the library must have none that a ShutdownWinIo could reach then. The
// handler checks that the stop let go of every device and that a call after it says why it
// fails; the sanitizer build sees any object reached after its destruction.
//   shutdown_at_exit LIBRARY SANDBOX_ROOT
#include "winio.h"

#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

std::string root;
ShutdownWinIoFunction shutdown = nullptr;
GetPortValFunction get = nullptr;
GetWinIoReasonFunction reason = nullptr;

[[noreturn]] void failed(const std::string &why) {
    std::printf("FAILED: %s\n", why.c_str());
    std::fflush(stdout);
    _exit(1);
}

bool write(const std::string &path, const std::string &text) {
    const std::string full = root + "/" + path;
    for (std::size_t slash = full.find('/', 1); slash != std::string::npos;
         slash = full.find('/', slash + 1))
        mkdir(full.substr(0, slash).c_str(), 0755);
    const int fd = open(full.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const bool written = fd >= 0 && ::write(fd, text.data(), text.size()) == ssize_t(text.size());
    return fd >= 0 && close(fd) == 0 && written;
}

int devicesOpen() {
    int count = 0;
    DIR *fds = opendir("/proc/self/fd");
    while (const dirent *entry = fds ? readdir(fds) : nullptr) {
        char target[4096] = {};
        const std::string link = std::string("/proc/self/fd/") + entry->d_name;
        if (readlink(link.c_str(), target, sizeof target - 1) > 0 &&
            std::strncmp(target, root.c_str(), root.size()) == 0)
            ++count;
    }
    if (fds)
        closedir(fds);
    return count;
}

void stopAtExit() {
    shutdown();
    if (devicesOpen() != 0)
        failed("ShutdownWinIo left a device open");
    std::uint32_t value = 0;
    char text[256] = {};
    if (get(0x378, &value, 1) != 0 || reason(text, sizeof text) == 0 ||
        std::strstr(text, "not started") == nullptr)
        failed(std::string("a call after the stop: ") + text);
    std::printf("ok: stopped from atexit\n");
}

} // namespace

int main(int argc, char *argv[]) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: shutdown_at_exit LIBRARY SANDBOX_ROOT\n");
        return 2;
    }
    root = argv[2];
    if (!write("dev/parport0", "ABC") ||
        !write("proc/sys/dev/parport/parport0/base-addr", "888\t1912\n") ||
        !write("proc/sys/dev/parport/parport0/devices/active", "none\n"))
        failed("cannot lay out the sandbox");
    std::atexit(stopAtExit);
    void *library = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
    if (!library)
        failed(dlerror());
    auto initialize = reinterpret_cast<InitializeWinIoFunction>(dlsym(library, "InitializeWinIo"));
    auto set = reinterpret_cast<SetPortValFunction>(dlsym(library, "SetPortVal"));
    shutdown = reinterpret_cast<ShutdownWinIoFunction>(dlsym(library, "ShutdownWinIo"));
    get = reinterpret_cast<GetPortValFunction>(dlsym(library, "GetPortVal"));
    reason = reinterpret_cast<GetWinIoReasonFunction>(dlsym(library, "GetWinIoReason"));
    if (!initialize || !set || !shutdown || !get || !reason)
        failed("a function is missing");
    if (!initialize() || !set(0x378, 0x42, 1))
        failed("the start or a write failed");
    std::exit(0);
}
