// Input queued behind a close reaches nothing: the real window, started as the program starts
// it beside the test double, gets clicks posted into its queue behind a close, or behind a click
// whose write fails and is reported (the report's box hands the queue on while it waits, and is
// answered by a timer). The library must get no call after the close step's ShutdownWinIo, and
// none from the queued clicks.
#include "frm_tarnwick.h"
#include "layout.h"
#include "port_double.h"

#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <string>
#include <vector>

namespace {

void click(HWND window, const char *control) {
    PostMessageW(GetDlgItem(window, Layout::controlId(control)), BM_CLICK, 0, 0);
}

void CALLBACK answerReport(HWND, UINT, UINT_PTR timer, DWORD) {
    if (const HWND box = FindWindowW(L"#32770", L"Tarnwick")) {
        EndDialog(box, IDOK);
        KillTimer(nullptr, timer);
    }
}

struct Case {
    const char *name;
    bool writeFails;
    const char *const *queued; // posted after the first action, up to a null
    std::vector<std::string> expected;
    int status;
};

const char *const afterClose[] = {"Check1", "BtnGet", "BtnSet", nullptr};
const char *const afterFailedWrite[] = {"Check2", "BtnSet", "BtnGet", nullptr};
const std::vector<std::string> started = {"InitializeWinIo 0", "GetWinIoFirstParallelPort 378",
                                          "GetPortVal 378", "GetPortVal 379"};

std::vector<std::string> with(std::vector<std::string> calls,
                              const std::vector<std::string> &more) {
    calls.insert(calls.end(), more.begin(), more.end());
    return calls;
}

bool run(const Case &test) {
    PortDouble::reset();
    PortDouble::script().setResult = test.writeFails ? 0 : 1;
    const HWND window = startFrmTarnwick(GetModuleHandleW(nullptr), SW_SHOWNORMAL);
    if (!window) {
        std::printf("FAILED %s: the window did not start\n", test.name);
        return false;
    }
    if (test.writeFails) {
        click(window, "Check1");
        SetTimer(nullptr, 0, 200, answerReport);
    } else {
        PostMessageW(window, WM_CLOSE, 0, 0);
    }
    for (const char *const *control = test.queued; *control; ++control)
        click(window, *control);
    const int status = runFrmTarnwick();

    std::vector<std::string> calls;
    for (const PortDouble::Call &call : PortDouble::calls()) {
        char port[8];
        std::snprintf(port, sizeof port, "%X", call.port);
        calls.push_back(call.function + " " + port);
    }
    const bool passed = calls == test.expected && status == test.status;
    std::printf("%s %s: status %d; calls:", passed ? "PASS" : "FAIL", test.name, status);
    for (const std::string &call : calls)
        std::printf(" %s;", call.c_str());
    std::printf("\n");
    return passed;
}

} // namespace

int main() {
    const Case cases[] = {
        {"clicks queued behind the close box", false, afterClose,
         with(started, {"ShutdownWinIo 0"}), 0},
        {"clicks queued behind a failed write", true, afterFailedWrite,
         with(started, {"SetPortVal 378", "ShutdownWinIo 0"}), 1},
    };
    int failed = 0;
    for (const Case &test : cases)
        failed += !run(test);
    std::printf("queued input: %d of %d cases held\n", int(std::size(cases)) - failed,
                int(std::size(cases)));
    return failed ? EXIT_FAILURE : EXIT_SUCCESS;
}
