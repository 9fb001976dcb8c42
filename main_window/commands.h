// The steps of the window's commands that do not depend on a toolkit, so that both windows, Qt's
// on Linux and Windows' own, make the same library calls in the same order and say the same.
// Texts are UTF-8 here; each window turns them into its own strings.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>

// The three messages of the reports that end the program.
inline constexpr char initializeFailedMessage[] =
    "Whoops ! There is a problem with InitializeWinIo.";
inline constexpr char readFailedMessage[] = "Whoops ! There is a problem with GetPortByte.";
inline constexpr char writeFailedMessage[] = "Whoops ! There is a problem with SetPortByte.";

// Why the library's last call failed, in its words; empty when it does not say.
std::string libraryReason();

// InitializeWinIo: true when port access works from now on.
bool startPortAccess();

// The ports the address boxes open on: the library's first parallel port and the one after it,
// when it names one; none when it does not, and the boxes keep 378 and 379.
std::optional<std::uint16_t> firstParallelPort();

// Both registers of ReadPorts: the data port, then the status port, always both before either
// result is looked at. On failure, reason says why for each port that failed, one line each.
struct RegisterRead {
    bool ok = false;
    std::uint8_t data = 0;
    std::uint8_t status = 0;
    std::string reason;
};
RegisterRead readRegisters(std::uint16_t dataPort, std::uint16_t statusPort);

// The byte of the eight data boxes, D0 first.
std::uint8_t composeDataByte(const std::array<bool, 8> &boxes);

// SetPortVal of WriteDataPort: true when the byte was written; else reason says why.
bool writeDataByte(std::uint16_t port, std::uint8_t byte, std::string &reason);

// ShutdownWinIo, for the close step.
void stopPortAccess();
