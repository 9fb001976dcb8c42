// Why a call failed, in one place: each thread keeps the reason of its own last call, for
// GetWinIoReason, as errno is kept (thread_state.h); the texts that several jobs of the
// library share.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// Each returns the call's result, and sets the calling thread's reason: cleared, or given.
std::uint32_t succeed();
std::uint32_t fail(std::string_view reason);
std::string_view lastReason();

// Why a device could not be used, kept until InitializeWinIo knows whether anything worked.
using Problems = std::vector<std::string>;

// "path: the system's words (remedy)".
std::string describe(const std::string &path, int error, const char *remedy);

// A kernel file's text, without its newline, to stand in a line of a reason.
std::string withoutTrailingSpace(std::string text);

std::string hex(unsigned number);

// Why nothing reaches port (the caller names the port: the reason does not name it again).
std::string unreachable(std::uint16_t port, bool write);
