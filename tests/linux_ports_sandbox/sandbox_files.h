// The files of a sandbox folder, laid out as the machine's devices and kernel files would be,
// for the tests of the sandboxed hardware library (linux_ports/CMakeLists.txt says what each
// one stands for).
#pragma once

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QString>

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
    if (!file.open(QIODevice::WriteOnly) || file.write(contents) != contents.size())
        return false;
    file.close();
    return !unreadable || file.setPermissions(QFileDevice::Permissions());
}

inline QByteArray sandboxFile(const QString &root, const QString &path) {
    QFile file(root + "/" + path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}
