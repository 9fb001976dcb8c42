// The binding's calls into WinIo.dll follow the library's calling convention: stdcall, where
// the called function takes its arguments off the stack. Called a million times through each of
// the binding's functions, a library of another convention would move the stack pointer on each
// call, and the loop ends far from where it began, if it does not crash first.
#include "port_double.h"
#include "port_io.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <iterator>

namespace {

std::uintptr_t stackPointer() {
    std::uintptr_t sp = 0;
    asm volatile("movl %%esp, %0" : "=r"(sp));
    return sp;
}

constexpr int callCount = 1000000;
// The double records every call: cleared now and then, it stays small.
constexpr int callsBetweenResets = 10000;

// One call through the slot, true when it answered as the double was told to.
using SlotCall = bool (*)(int i);

bool callInitializeWinIo(int) {
    return PortIo::InitializeWinIo();
}
bool callGetPortVal(int) {
    std::uint32_t value = 0;
    return PortIo::GetPortVal(0x379, &value, 1) && value == 0x88;
}
bool callSetPortVal(int i) {
    return PortIo::SetPortVal(0x378, static_cast<std::uint32_t>(i & 0xFF), 1);
}
bool callShutdownWinIo(int) {
    PortIo::ShutdownWinIo();
    return true;
}
bool callGetWinIoReason(int) {
    // A failed read first, so that there is a reason to fetch.
    std::uint32_t value = 0;
    PortIo::GetPortVal(0x37A, &value, 1);
    return PortIo::GetWinIoReason() == "no such register";
}
bool callGetWinIoFirstParallelPort(int) {
    return PortIo::GetWinIoFirstParallelPort() == std::uint16_t(0x278);
}

struct Slot {
    const char *name;
    SlotCall call;
};
constexpr Slot slots[] = {
    {"InitializeWinIo", callInitializeWinIo},
    {"GetPortVal", callGetPortVal},
    {"SetPortVal", callSetPortVal},
    {"ShutdownWinIo", callShutdownWinIo},
    {"GetWinIoReason", callGetWinIoReason},
    {"GetWinIoFirstParallelPort", callGetWinIoFirstParallelPort},
};

// The stack pointer and the answers after a million calls through one slot.
bool stackPointerStaysPut(const Slot &slot) {
    PortDouble::reset();
    PortDouble::script().portValues[0x379] = 0x88;
    PortDouble::script().getResults[0x37A] = 0;
    PortDouble::script().portReasons[0x37A] = "no such register";
    PortDouble::script().firstParallelPort = 0x278;
    // The optional functions are asked of a library that is loaded and started.
    if (!PortIo::InitializeWinIo()) {
        std::printf("FAIL %s: InitializeWinIo failed\n", slot.name);
        return false;
    }

    int answers = 0;
    const std::uintptr_t before = stackPointer();
    for (int i = 0; i < callCount; ++i) {
        answers += slot.call(i);
        if (i % callsBetweenResets == 0)
            PortDouble::calls().clear();
    }
    const std::uintptr_t after = stackPointer();

    const bool passed = after == before && answers == callCount;
    std::printf("%s %s: the stack pointer moved by %ld bytes; %d of %d calls answered\n",
                passed ? "PASS" : "FAIL", slot.name,
                static_cast<long>(after) - static_cast<long>(before), answers, callCount);
    return passed;
}

} // namespace

int main() {
    std::printf("stdcall slots: a million calls through each of the binding's functions\n");
    std::fflush(stdout);
    int failed = 0;
    for (const Slot &slot : slots) {
        failed += !stackPointerStaysPut(slot);
        std::fflush(stdout);
    }
    std::printf("stdcall slots: %d of %d kept the stack pointer\n", int(std::size(slots)) - failed,
                int(std::size(slots)));
    return failed ? EXIT_FAILURE : EXIT_SUCCESS;
}
