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

// The base address of the first parallel port the library serves, when it says
// (GetWinIoFirstParallelPort): a library may serve other ports than the machine's own. None when
// the library lacks the function, answers false, or gives a base with no port after it (the
// status register); none either before the library is loaded.
std::optional<std::uint16_t> GetWinIoFirstParallelPort();

// When the library cannot be loaded or lacks a function, the binding hands the reason to this
// handler (the program writes it to standard error and shows it to the user) and ends the
// process with a failure status; with no handler set, it writes the reason to standard error
// itself. A library whose InitializeWinIo has succeeded is first stopped with its ShutdownWinIo,
// when it has one. The handler runs once and need not return. The reason is UTF-8: its first line
// says what failed, any further lines what to do about it.
using LoadFailureHandler = void (*)(const char *message);
void setLoadFailureHandler(LoadFailureHandler handler);

} // namespace PortIo
