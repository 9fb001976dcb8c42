// What a fuzzed port library is expected to do, one model per library. The fuzz target calls
// the library and its model side by side and stops at the first disagreement.
#pragma once

#include "winio.h"

#include <cstdint>

struct PortLibrary {
    InitializeWinIoFunction initialize = nullptr;
    GetPortValFunction get = nullptr;
    SetPortValFunction set = nullptr;
    ShutdownWinIoFunction shutdown = nullptr;
};

// Brings the library and the model to the same known state, so that every input starts alike
// and a fault found by one input reproduces from that input alone.
void modelReset(const PortLibrary &library);

// Each returns the result the library must give; the model takes the call's effect.
bool modelInitialize();
bool modelGet(std::uint16_t port, bool hasValue, std::uint8_t size, std::uint8_t &byte);
bool modelSet(std::uint16_t port, std::uint32_t value, std::uint8_t size);
void modelShutdown();
// Something the world does between two calls (another program takes the port, say), chosen by
// the input; the library sees it only through its calls.
void modelEvent(std::uint8_t choice);

// True when what can be seen of the library's state is what the model holds. Called after
// every false result, which must have changed nothing.
bool modelAgrees(const PortLibrary &library);

// Where the library's devices are; every input must end with no more of them open than at start.
const char *modelDeviceFolder();
