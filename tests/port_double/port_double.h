// A port library for the tests: they set its results, port values and reasons, and it records
// every port call with its arguments. Built a second time without the optional functions,
// GetWinIoReason and GetWinIoFirstParallelPort (PORT_DOUBLE_WITHOUT_REASON), as a third-party
// library comes. Tests that link it drive the very
// instance the binding loads, since both open the same WinIo.dll file.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#if defined(_WIN32) && defined(PORT_DOUBLE_BUILDING)
#define PORT_DOUBLE_API __declspec(dllexport)
#elif defined(_WIN32)
#define PORT_DOUBLE_API __declspec(dllimport)
#else
#define PORT_DOUBLE_API __attribute__((visibility("default")))
#endif

namespace PortDouble {

struct Call {
    // "InitializeWinIo", "GetPortVal", "SetPortVal", "ShutdownWinIo" or
    // "GetWinIoFirstParallelPort", whose port is the base it handed back
    std::string function;
    std::uint16_t port = 0;
    std::uint32_t value = 0; // the value written, or the one handed back by a read
    std::uint8_t size = 0;
    bool operator==(const Call &other) const {
        return function == other.function && port == other.port && value == other.value &&
               size == other.size;
    }
};

struct Script {
    std::uint32_t initializeResult = 1;
    std::uint32_t getResult = 1;
    std::map<std::uint16_t, std::uint32_t> getResults; // per port, over getResult
    // Per call, over both: the result of the Nth GetPortVal since the last reset, from 1.
    std::map<int, std::uint32_t> getResultsAtCall;
    std::map<std::uint16_t, std::uint32_t> portValues; // what a read of the port hands back
    std::uint32_t setResult = 1;
    std::map<int, std::uint32_t> setResultsAtCall; // the Nth SetPortVal's, over setResult
    // What GetWinIoFirstParallelPort answers (PORT_DOUBLE_FIRST_PORT, in hex, for a double in
    // another process).
    std::uint32_t firstParallelPortResult = 1;
    std::uint16_t firstParallelPort = 0x378;
    // What GetWinIoReason gives after a failed call (none when empty): portReasons for a read
    // or write of that port, reason otherwise. A success clears it, as the libraries do.
    std::string reason;
    std::map<std::uint16_t, std::string> portReasons;
};

PORT_DOUBLE_API Script &script();
PORT_DOUBLE_API std::vector<Call> &calls();
PORT_DOUBLE_API void reset(); // a fresh script and no calls

// Calls of one function only, in order.
PORT_DOUBLE_API std::vector<Call> callsOf(const std::string &function);

} // namespace PortDouble
