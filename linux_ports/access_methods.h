// The ways of reaching a register, each with the claim and release it needs around an
// access. Each parallel port is bound to its own when the library starts (session.cpp); every
// other port goes by in and out, or by /dev/port.
#pragma once

#include "parallel_port.h"

#include <cstdint>
#include <string>
#include <string_view>

// One access's way to its register.
struct Route {
    const AccessMethod *method = nullptr; // null: nothing reaches the port
    ParallelPort *port = nullptr;         // the parallel port whose register it is, if any
    std::uint16_t where = 0;              // the register's offset for ppdev, else the port
    int fd = -1;                          // /dev/port, for its methods
    std::string_view refusal;             // why nothing reaches it, when its port says
};

struct AccessMethod {
    // Makes the access possible, waiting a while at most for another holder; false with the
    // calling thread's reason set. release undoes it; false with errno set. Null: nothing to do.
    bool (*claim)(const Route &route);
    bool (*release)(const Route &route);
    // False with errno set when the system call fails.
    bool (*read)(const Route &route, std::uint8_t &value);
    bool (*write)(const Route &route, std::uint8_t value);
    // What the reason of a failed access names.
    std::string (*device)(const Route &route);
};

// in and out: a parallel port claimed for the run, or any other port below the privilege's end.
extern const AccessMethod inOut;
// ppdev, claimed for the call.
extern const AccessMethod ppdevForTheCall;
// /dev/port: any other port, or a status register whose port is claimed for the call.
extern const AccessMethod devPort;
extern const AccessMethod devPortForTheCall;

// Called by each start, in the thread that gained the I/O privilege for the ports below end
// (0: none). The kernel gives the privilege to each thread on its own, and a thread that was
// already running gains it at its first access by in or out.
void grantedDirectAccess(std::uint32_t end);

// Sets the direction and control lines through ppdev (bits 5 and 0-3 of lines), the direction
// first, so that data lines turned back to output drive the pins before a strobe in the same
// byte; and remembers them for a device opened afresh. False with errno set.
bool setLines(ParallelPort &port, std::uint8_t lines);

// Makes one access to port along its route, claimed around it where the route needs it: the
// result of GetPortVal or SetPortVal, with the thread's reason set.
std::uint32_t reach(std::uint16_t port, bool write, std::uint8_t &byte);
