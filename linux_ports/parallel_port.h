// One parallel port as the library holds it from InitializeWinIo to ShutdownWinIo.
#pragma once

#include "turns.h"

#include <cstdint>
#include <string>

struct AccessMethod;

// The three registers of a parallel port, by offset from its base address.
constexpr std::uint16_t dataOffset = 0;
constexpr std::uint16_t statusOffset = 1;
constexpr std::uint16_t controlOffset = 2;
constexpr std::uint16_t registerCount = 3;

// Through ppdev the control register has two halves: the four output lines (bits 0-3), and
// the direction of the data lines (bit 5). Bits 4, 6 and 7 are the kernel's.
constexpr std::uint8_t controlLines = 0x0F;
constexpr std::uint8_t dataInputBit = 0x20;

struct ParallelPort {
    int number = 0;   // the kernel's: parportN
    std::string path; // its device, /dev/parportN or /dev/parports/N
    int fd = -1;
    int holderFd = -1; // its devices/active file, read afresh from offset 0 for each look
    // Where the program addresses its registers. A port the kernel gives no address in the PC's
    // I/O space (a USB adapter's base is 0) is only reached through ppdev, and has no
    // ioAddress: in, out or /dev/port at its base would reach another device.
    std::uint16_t base = 0;
    bool ioAddress = true;

    // How its registers are reached, bound when the library starts: in and out under a claim
    // kept for the run, or ppdev under a claim for each call. A status write goes its own way
    // (ppdev cannot make it), or nowhere.
    const AccessMethod *registers = nullptr;
    const AccessMethod *statusWrite = nullptr;
    bool claimedForRun = false;
    std::string refusal; // when set, every access to its registers fails for this reason

    // The direction and control lines (bits 0-3 and 5) the user last set through ppdev, or -1.
    // The kernel keeps them for a device from its release to its next claim, but a device opened
    // afresh starts from the driver's own: it is given these before its first access.
    int userLines = -1;
    bool freshDevice = true;
    // A claim that the kernel cut short without a hand-over the library can see: the device
    // may still be among the port's waiters, so it is never claimed again nor closed (see
    // claim.cpp). The port is refused until the process ends.
    bool lost = false;
    // In a child of fork, a claim kept for the run is the parent's: the child's calls refuse.
    bool parentsClaim = false;

    // Threads share the device, its claim and its lock: they take turns.
    Turns turns;
};
