// The files of a sandbox folder, laid out as the machine's devices and kernel files would be,
// for the tests of the sandboxed hardware library (linux_ports/CMakeLists.txt says what each
// one stands for).
#pragma once

#include "winio.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QString>

#include <cerrno>
#include <dlfcn.h>
#include <sys/file.h>
#include <type_traits>

// The sandboxed library reads and rewrites the files that stand for the kernel's under their
// lock (flock), as the kernel changes its own at once: so do the tests, which read the holder
// and stand for other holders while it runs.
inline bool lockFile(const QFile &file, int operation) {
    int result = 0;
    do
        result = flock(file.handle(), operation);
    while (result != 0 && errno == EINTR);
    return result == 0;
}

// One entry below root: "path" a plain file of 64 KiB (dev/port), "path=text" a file that
// holds text, "path/" a folder, "path:000" a plain file nobody may open.
inline bool makeSandboxEntry(const QString &root, const QString &entry) {
    QString path = entry.section('=', 0, 0);
    QByteArray contents(0x10000, '\0');
    bool unreadable = false;
    if (entry.contains('=')) {
        contents = entry.section('=', 1).toUtf8();
    } else if (path.endsWith('/')) {
        return QDir().mkpath(root + "/" + path);
    } else if (path.endsWith(":000")) {
        path.chop(4);
        unreadable = true;
    }
    const QString full = root + "/" + path;
    QDir().mkpath(QFileInfo(full).path());
    QFile file(full);
    // Emptied under the lock: WriteOnly would empty it before.
    if (!file.open(QIODevice::ReadWrite) || !lockFile(file, LOCK_EX) || !file.resize(0) ||
        file.write(contents) != contents.size() || !file.flush())
        return false;
    file.close();
    return !unreadable || file.setPermissions(QFileDevice::Permissions());
}

inline QByteArray sandboxFile(const QString &root, const QString &path) {
    QFile file(root + "/" + path);
    return file.open(QIODevice::ReadOnly) && lockFile(file, LOCK_SH) ? file.readAll()
                                                                     : QByteArray();
}

// The sandboxed library's functions, from the library at path, loaded as the program loads a
// WinIo.dll; every one null when it cannot be loaded or lacks one.
struct SandboxedLibrary {
    InitializeWinIoFunction initialize = nullptr;
    GetPortValFunction get = nullptr;
    SetPortValFunction set = nullptr;
    ShutdownWinIoFunction shutdown = nullptr;
    GetWinIoReasonFunction reason = nullptr;
    GetWinIoFirstParallelPortFunction firstPort = nullptr;

    // Why the calling thread's last call failed.
    QString lastReason() const {
        char text[4096] = {};
        const uint32_t length = reason(text, sizeof text);
        if (length >= sizeof text)
            return QStringLiteral("(a reason too long to read: %1 bytes)").arg(length);
        return QString::fromUtf8(text, static_cast<int>(length));
    }
};

inline SandboxedLibrary loadSandboxedLibrary(const char *path) {
    SandboxedLibrary library;
    void *handle = dlopen(path, RTLD_NOW | RTLD_LOCAL);
    if (!handle)
        return library;
    const auto find = [handle](auto &slot, const char *name) {
        slot = reinterpret_cast<std::remove_reference_t<decltype(slot)>>(dlsym(handle, name));
        return slot != nullptr;
    };
    if (!(find(library.initialize, "InitializeWinIo") && find(library.get, "GetPortVal") &&
          find(library.set, "SetPortVal") && find(library.shutdown, "ShutdownWinIo") &&
          find(library.reason, "GetWinIoReason") &&
          find(library.firstPort, "GetWinIoFirstParallelPort")))
        library = SandboxedLibrary();
    return library;
}
