#include "port_list.h"

#include "hardware.h"

#include <cerrno>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Where the addresses of ports without an I/O address follow each other.
constexpr unsigned ownAddressStep = 8;

std::string parportFile(int number, const char *name) {
    return deviceRoot + std::string("/proc/sys/dev/parport/parport") + std::to_string(number) +
           "/" + name;
}

// The base address the kernel found for the port, from its sysctl entry ("888\t1912"). A port
// outside the PC's I/O space (0 for a USB adapter, or an address above FFFF) has no ioAddress.
bool readBaseAddress(ParallelPort &port, std::string &problem) {
    const std::string path = parportFile(port.number, "base-addr");
    const int fd = openSystemFile(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        problem = describe(path, errno, nullptr);
        return false;
    }
    char text[64] = {};
    const ssize_t length = read(fd, text, sizeof text - 1);
    const int readError = errno;
    closeDevice(fd);
    if (length <= 0) {
        problem = describe(path, length < 0 ? readError : ENODATA, nullptr);
        return false;
    }
    char *end = nullptr;
    errno = 0;
    const unsigned long long value = std::strtoull(text, &end, 10);
    // An I/O address too high for the three registers is no base at all.
    const bool tooHigh = value > 0xFFFFu - (registerCount - 1u) && value <= 0xFFFFu;
    if (end == text || errno == ERANGE || tooHigh) {
        problem = path + ": no base address in \"" + withoutTrailingSpace(text) + "\"";
        return false;
    }
    port.ioAddress = value != 0 && value <= 0xFFFFu;
    port.base = port.ioAddress ? static_cast<std::uint16_t>(value) : 0;
    return true;
}

// The group that owns a device: lp on Debian, where udev gives it the parallel ports.
std::string groupOf(const std::string &path) {
    struct stat device = {};
    if (stat(path.c_str(), &device) != 0)
        return "lp";
    const struct group *owner = getgrgid(device.st_gid);
    return owner ? owner->gr_name : std::to_string(device.st_gid);
}

// Opens parallel port number into port. False when there is no such device at all, or it
// cannot be used (the problem says why).
bool openParallelPort(int number, ParallelPort &port, Problems &problems) {
    port.number = number;
    port.path = deviceRoot + std::string("/dev/parport") + std::to_string(number);
    port.fd = openSystemFile(port.path.c_str(), O_RDWR | O_CLOEXEC);
    if (port.fd < 0 && errno == ENOENT) {
        port.path = deviceRoot + std::string("/dev/parports/") + std::to_string(number);
        port.fd = openSystemFile(port.path.c_str(), O_RDWR | O_CLOEXEC);
    }
    if (port.fd < 0) {
        const int error = errno;
        if (error == ENOENT)
            return false;
        const std::string remedy = "members of the " + groupOf(port.path) +
                                   " group may open it: add yourself to that group, then log in "
                                   "again";
        const bool denied = error == EACCES || error == EPERM;
        problems.push_back(describe(port.path, error, denied ? remedy.c_str() : nullptr));
        return false;
    }
    std::string problem;
    if (!readBaseAddress(port, problem)) {
        closeDevice(port.fd);
        port.fd = -1;
        problems.push_back(problem);
        return false;
    }
    port.holderFd =
        openSystemFile(parportFile(number, "devices/active").c_str(), O_RDONLY | O_CLOEXEC);
    return true;
}

// A printer on a USB cable has a device of its own (/dev/usb/lp0), and no parallel port.
std::string usbPrinterCable() {
    const std::string folderPath = deviceRoot + std::string("/dev/usb");
    DIR *folder = opendir(folderPath.c_str());
    std::string found;
    while (const dirent *entry = folder ? readdir(folder) : nullptr) {
        const std::string name = entry->d_name;
        if (name.rfind("lp", 0) == 0 && (found.empty() || name < found))
            found = name;
    }
    if (folder)
        closedir(folder);
    return found.empty() ? found : folderPath + "/" + found;
}

} // namespace

int openParallelPorts(ParallelPorts &ports, Problems &problems) {
    int count = 0;
    unsigned withoutIoAddress = 0;
    bool anyDevice = false;
    for (int number = 0; number < parallelPortCount; ++number) {
        ParallelPort &port = ports[count];
        const std::size_t problemsBefore = problems.size();
        if (!openParallelPort(number, port, problems)) {
            anyDevice = anyDevice || problems.size() > problemsBefore;
            port = ParallelPort();
            continue;
        }
        anyDevice = true;
        if (!port.ioAddress)
            port.base = static_cast<std::uint16_t>(ownAddressStep * withoutIoAddress++);
        ++count;
    }
    if (!anyDevice) {
        const std::string cable = usbPrinterCable();
        problems.push_back(
            deviceRoot + std::string("/dev/parportN: none found ") +
            (cable.empty() ? "(is there a parallel port, and is the ppdev module loaded?)"
                           : "(" + cable +
                                 " is a USB printer cable, which prints but cannot drive single "
                                 "pins: a parallel port card or a USB adapter that the kernel's "
                                 "parport driver serves can)"));
    }
    return count;
}
