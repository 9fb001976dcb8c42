/*
 * Passes a window's commands to PortIo and turns failed accesses into text. startPortAccess comes
 * before the reads and writes, and stopPortAccess after them. Both accesses explain a failure
 * through portProblem, which has to run before another library call replaces the reason.
 */
#include "commands.h"

#include "hex_text.h"
#include "port_io.h"

namespace {

// Why an access to port failed, after the port as the address box shows it.
std::string portProblem(std::uint16_t port) {
    const std::string reason = libraryReason();
    if (reason.empty())
        return reason;
    const std::u16string hex = PortToHex(port);
    return "Port " + std::string(hex.begin(), hex.end()) + ": " + reason;
}

// An empty line is dropped, so a failure without a reason leaves no blank line in the report.
void addLine(std::string &text, const std::string &line) {
    if (line.empty())
        return;
    text += (text.empty() ? "" : "\n") + line;
}

} // namespace

std::string libraryReason() {
    return PortIo::GetWinIoReason();
}

bool startPortAccess() {
    return PortIo::InitializeWinIo();
}

std::optional<std::uint16_t> firstParallelPort() {
    return PortIo::GetWinIoFirstParallelPort();
}

RegisterRead readRegisters(std::uint16_t dataPort, std::uint16_t statusPort) {
    RegisterRead read;
    std::uint32_t data = 0;
    const bool dataRead = PortIo::GetPortVal(dataPort, &data, 1);
    // The library's reason is about its last call only: taken before the next one.
    if (!dataRead)
        addLine(read.reason, portProblem(dataPort));
    // The status port is read even when the data port failed, so one report can cover both.
    std::uint32_t status = 0;
    const bool statusRead = PortIo::GetPortVal(statusPort, &status, 1);
    if (!statusRead)
        addLine(read.reason, portProblem(statusPort));
    read.ok = dataRead && statusRead;
    read.data = static_cast<std::uint8_t>(data & 0xFF);
    read.status = static_cast<std::uint8_t>(status & 0xFF);
    return read;
}

std::uint8_t composeDataByte(const std::array<bool, 8> &boxes) {
    int value = 0;
    // Box 0 is bit 0: boxes 0 and 3 ticked give 1 + 8 = 9.
    for (int bit = 0; bit < 8; ++bit)
        value += (boxes[static_cast<std::size_t>(bit)] ? 1 : 0) << bit;
    return static_cast<std::uint8_t>(value);
}

// On success reason is left as the caller passed it.
bool writeDataByte(std::uint16_t port, std::uint8_t byte, std::string &reason) {
    if (PortIo::SetPortVal(port, byte, 1))
        return true;
    reason = portProblem(port);
    return false;
}

void stopPortAccess() {
    PortIo::ShutdownWinIo();
}
