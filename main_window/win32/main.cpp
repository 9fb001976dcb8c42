/*
 * Runs the window from start to close and returns its exit status.
 */
#include "frm_tarnwick.h"

#include <cstdlib>

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int show) {
    if (!startFrmTarnwick(instance, show))
        return EXIT_FAILURE;
    return runFrmTarnwick();
}
