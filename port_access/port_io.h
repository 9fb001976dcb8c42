// The program's binding to the port I/O library "WinIo.dll" that stands beside the executable.
// Each function is bound on its first call; the first call of all loads the library.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace PortIo {

bool InitializeWinIo();
bool GetPortVal(std::uint16_t port, std::uint32_t *value, std::uint8_t size);
bool SetPortVal(std::uint16_t port, std::uint32_t value, std::uint8_t size);
void ShutdownWinIo();

// Why the library's last call failed, in its own words (UTF-8, one line per problem), or an
// empty text when it does not say. A library need not export GetWinIoReason: one that lacks
// it (a third-party WinIo.dll) always gives an empty text, and that is no load failure.
std::string GetWinIoReason();

// The base address of the machine's first parallel port, when the platform can tell: on Linux
// that of the lowest-numbered port the kernel knows (/proc/sys/dev/parport); never on Windows.
// A question for the platform, not for the port library.
std::optional<std::uint16_t> firstParallelPortBase();

// When the library cannot be loaded or lacks a function, the binding hands the reason to this
// handler (the program writes it to standard error and shows it to the user) and ends the
// process with a failure status; with no handler set, it writes the reason to standard error
// itself. The handler runs once and need not return.
using LoadFailureHandler = void (*)(const char *message);
void setLoadFailureHandler(LoadFailureHandler handler);

} // namespace PortIo
