#include "library.h"
#include "port_io.h"

#include <cerrno>
#include <cstring>
#include <dlfcn.h>
#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

namespace PortIo {
namespace {

struct ElfKind {
    bool isElf = false;
    unsigned char wordSize = 0; // 1: 32-bit, 2: 64-bit
    unsigned machine = 0;
};

// The class and machine fields of an ELF file's header; isElf is false for anything else.
ElfKind elfKind(const char *path) {
    ElfKind kind;
    unsigned char header[20] = {};
    const int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return kind;
    const ssize_t got = read(fd, header, sizeof header);
    close(fd);
    static const unsigned char magic[4] = {0x7f, 'E', 'L', 'F'};
    if (got != static_cast<ssize_t>(sizeof header) || std::memcmp(header, magic, 4) != 0)
        return kind;
    kind.isElf = true;
    kind.wordSize = header[4];
    // e_machine, in the byte order the file declares (1: little-endian).
    kind.machine = header[5] == 1 ? header[18] | header[19] << 8 : header[18] << 8 | header[19];
    return kind;
}

std::string processorName(const ElfKind &kind) {
    switch (kind.machine) {
    case 3:
        return "i386 (32-bit x86)";
    case 40:
        return "32-bit ARM";
    case 62:
        return "x86-64";
    case 183:
        return "aarch64 (64-bit ARM)";
    default:
        return "ELF machine " + std::to_string(kind.machine) +
               (kind.wordSize == 1 ? ", 32-bit" : ", 64-bit");
    }
}

// For a library of another processor glibc may say "No such file or directory", which sends
// the user looking for a file that is there. Say what is wrong, keeping the system's words.
std::string explainedLoadError(const std::string &path, const std::string &reason) {
    const ElfKind library = elfKind(path.c_str());
    const ElfKind program = elfKind("/proc/self/exe");
    if (!library.isElf || !program.isElf ||
        (library.machine == program.machine && library.wordSize == program.wordSize))
        return reason;
    return "it is a library for " + processorName(library) + ", and this program runs on " +
           processorName(program) + " (" + reason + ")";
}

} // namespace

Library loadLibraryBesideExecutable(const char *fileName) {
    Library library;
    // /proc/self/exe names the executable itself, with any symbolic link already resolved, so
    // a link to the program cannot make it pick up a library from the link's folder.
    char executable[PATH_MAX];
    const ssize_t length = readlink("/proc/self/exe", executable, sizeof executable - 1);
    if (length <= 0) {
        library.path = fileName;
        library.error = std::string("cannot find the program's own folder in /proc/self/exe: ") +
                        std::strerror(errno);
        return library;
    }
    std::string path(executable, static_cast<std::size_t>(length));
    path.erase(path.rfind('/') + 1);
    library.path = path + fileName;

    // An absolute path: dlopen searches nothing. RTLD_NOW makes a library with unresolved
    // symbols fail here, where it is reported, rather than at some later call.
    library.handle = dlopen(library.path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!library.handle) {
        library.error = explainedLoadError(library.path, dlerror());
        struct stat file;
        library.missing = lstat(library.path.c_str(), &file) != 0 && errno == ENOENT;
    }
    return library;
}

const char *const missingLibraryAdvice =
    "To reach real ports, put a port I/O library named WinIo.dll in that folder.\n"
    "To try Tarnwick without hardware, run tarnwick-demo where the Debian package is installed: "
    "it runs on a simulated PC.";

AnyFunction findFunction(void *handle, const char *name, std::string &error) {
    dlerror();
    void *address = dlsym(handle, name);
    if (!address) {
        const char *reason = dlerror();
        error = reason ? reason : "the symbol has a null address";
        return nullptr;
    }
    return reinterpret_cast<AnyFunction>(address);
}

} // namespace PortIo
