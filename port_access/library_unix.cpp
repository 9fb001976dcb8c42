#include "library.h"

#include <cerrno>
#include <cstring>
#include <dlfcn.h>
#include <limits.h>
#include <unistd.h>

namespace PortIo {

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
    if (!library.handle)
        library.error = dlerror();
    return library;
}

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
