#include "port_double.h"

#include "winio.h"
#include "winio_reason.h"

#include <cstdio>
#include <cstdlib>

namespace PortDouble {
namespace {

Script currentScript;
std::vector<Call> recorded;
std::string lastReason;
int getCalls = 0;
int setCalls = 0;

// A double started as a separate process (beside a copy of the program) takes its script
// from the environment and appends its calls to a log file, one line each.
struct FromEnvironment {
    FromEnvironment() {
        if (const char *v = std::getenv("PORT_DOUBLE_INITIALIZE_RESULT"))
            currentScript.initializeResult =
                static_cast<std::uint32_t>(std::strtoul(v, nullptr, 0));
        if (const char *v = std::getenv("PORT_DOUBLE_GET_RESULT"))
            currentScript.getResult = static_cast<std::uint32_t>(std::strtoul(v, nullptr, 0));
        if (const char *v = std::getenv("PORT_DOUBLE_SET_RESULT"))
            currentScript.setResult = static_cast<std::uint32_t>(std::strtoul(v, nullptr, 0));
        if (const char *v = std::getenv("PORT_DOUBLE_REASON"))
            currentScript.reason = v;
        if (const char *v = std::getenv("PORT_DOUBLE_FIRST_PORT"))
            currentScript.firstParallelPort =
                static_cast<std::uint16_t>(std::strtoul(v, nullptr, 16));
    }
} fromEnvironment;

void record(const Call &call) {
    recorded.push_back(call);
    if (const char *path = std::getenv("PORT_DOUBLE_LOG")) {
        if (FILE *log = std::fopen(path, "a")) {
            std::fprintf(log, "%s %X %X %u\n", call.function.c_str(), call.port, call.value,
                         call.size);
            std::fclose(log);
        }
    }
}

// A call's result decides what the next GetWinIoReason gives.
std::uint32_t settled(std::uint32_t result, const std::string &reason) {
    lastReason = (result & 0xFFFFu) ? std::string() : reason;
    return result;
}

// The result scripted for the Nth call of a function, else the one for all of its calls.
std::uint32_t resultAt(const std::map<int, std::uint32_t> &atCall, int call,
                       std::uint32_t otherwise) {
    const auto found = atCall.find(call);
    return found != atCall.end() ? found->second : otherwise;
}

const std::string &reasonFor(std::uint16_t port) {
    const auto found = currentScript.portReasons.find(port);
    return found != currentScript.portReasons.end() ? found->second : currentScript.reason;
}

} // namespace

Script &script() {
    return currentScript;
}
std::vector<Call> &calls() {
    return recorded;
}

void reset() {
    currentScript = Script();
    recorded.clear();
    lastReason.clear();
    getCalls = 0;
    setCalls = 0;
}

std::vector<Call> callsOf(const std::string &function) {
    std::vector<Call> matching;
    for (const Call &call : recorded)
        if (call.function == function)
            matching.push_back(call);
    return matching;
}

} // namespace PortDouble

using namespace PortDouble;

extern "C" {

WINIO_EXPORT uint32_t WINIO_CALL InitializeWinIo(void) {
    record({"InitializeWinIo", 0, 0, 0});
    return settled(currentScript.initializeResult, currentScript.reason);
}

WINIO_EXPORT uint32_t WINIO_CALL GetPortVal(uint16_t port, uint32_t *value, uint8_t size) {
    const auto result = currentScript.getResults.find(port);
    const uint32_t ok = resultAt(
        currentScript.getResultsAtCall, ++getCalls,
        result != currentScript.getResults.end() ? result->second : currentScript.getResult);
    const auto stored = currentScript.portValues.find(port);
    if (ok && value)
        *value = stored != currentScript.portValues.end() ? stored->second : 0;
    record({"GetPortVal", port, value ? *value : 0, size});
    return settled(ok, reasonFor(port));
}

WINIO_EXPORT uint32_t WINIO_CALL SetPortVal(uint16_t port, uint32_t value, uint8_t size) {
    record({"SetPortVal", port, value, size});
    return settled(resultAt(currentScript.setResultsAtCall, ++setCalls, currentScript.setResult),
                   reasonFor(port));
}

WINIO_EXPORT void WINIO_CALL ShutdownWinIo(void) {
    record({"ShutdownWinIo", 0, 0, 0});
}

#ifndef PORT_DOUBLE_WITHOUT_REASON
// Recorded with the base it hands back, so that a test sees when it was asked.
WINIO_EXPORT uint32_t WINIO_CALL GetWinIoFirstParallelPort(uint16_t *base) {
    const bool answers = (currentScript.firstParallelPortResult & 0xFFFFu) != 0;
    if (answers && base)
        *base = currentScript.firstParallelPort;
    record({"GetWinIoFirstParallelPort", base ? *base : std::uint16_t(0), 0, 0});
    return settled(currentScript.firstParallelPortResult, currentScript.reason);
}

// Not recorded: it asks about the last call and reaches no port.
WINIO_EXPORT uint32_t WINIO_CALL GetWinIoReason(char *text, uint32_t size) {
    return copyWinIoReason(lastReason, text, size);
}
#endif

} // extern "C"
