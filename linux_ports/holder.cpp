/*
 * Turns the kernel's text about a port's holder into a name, and a name into the wording of a
 * refusal. An empty name means no known holder, which heldBy words as a wait that ran out.
 */
#include "holder.h"

#include "claim.h"
#include "hardware.h"
#include "reasons.h"

std::string holderOf(const ParallelPort &port) {
    char text[64] = {};
    const ssize_t length =
        port.holderFd >= 0 ? readSystemFile(port.holderFd, text, sizeof text - 1) : -1;
    // A missing descriptor or failed read leaves length at -1, giving an empty name.
    const std::string name =
        withoutTrailingSpace(std::string(text, length > 0 ? static_cast<std::size_t>(length) : 0));
    return name == "none" ? std::string() : name;
}

bool isPrinterDriver(const std::string &holder) {
    return holder == "lp";
}

std::string heldBy(const std::string &holder, const char *then) {
    // Matches by prefix, so ppdev0 and ppdev3 both land here, whereas lp must match whole.
    if (holder.rfind("ppdev", 0) == 0)
        return "is held by another program, through ppdev (" + holder +
               "): close that program, then " + then;
    if (isPrinterDriver(holder))
        return "is held by the printer driver lp, for a print job that another call waits "
               "for: let the print job end or cancel it, then " +
               std::string(then);
    if (!holder.empty())
        return "is held by " + holder + ": stop what uses it, then " + then;
    return "was not let go within " + claimWaitText() +
           ": close any other program that uses it, or stop the print job, then " + then;
}
