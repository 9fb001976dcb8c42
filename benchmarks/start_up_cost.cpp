// Start-up cost of windowed programs on an X server: the time from process start to the first
// paint of its window, the CPU time the program used up to that paint (which the load of the
// machine moves far less than the wall time), and the peak resident memory of the whole run.
//
// First paint is seen from outside, so the programs run unchanged: this watcher listens for
// every window created on the root, asks the X server's DAMAGE extension to report drawing into
// it, and takes the time of that report. Qt's windows have no background for the server to
// fill, so the first damage is the program's own first frame reaching the window; under Wine
// too, where it holds the whole window, drawn.
// A window of Windows' own controls under Wine is not drawn in one frame: its first damage is
// Wine's first copy of the window to the server, before any control has drawn (black where
// nothing has, the class's background where the window erased it), and then each control draws
// on its own, one report each. With --settled MS, the first paint is the last report before the
// window stays unchanged for MS ms: the window as the user first sees it whole, whichever way it
// was drawn. MS must stay below a text cursor's blink (about 500 ms), which draws again.
// The program is then closed as a window manager would (WM_DELETE_WINDOW), and its peak
// resident set comes from wait4.
//
// usage: start_up_cost [--through LAUNCHER] [--settled MS] RUNS FLOOR PROGRAM...
// (DISPLAY names the X server.) Runs are interleaved in rounds (floor, program..., floor, ...)
// after one unmeasured warm-up of each. Each figure is printed as its median over the runs, with
// its ratio to the floor: the median of the rounds' own ratios, and the lowest and highest of
// them. With --through, each program is started as LAUNCHER PROGRAM, as windows/wine_run.sh
// starts a Windows program under Wine.
//
// Under Wine the figures are still those of the program's own process. wine_run.sh waits for
// wine, whose process (one pid through /usr/bin/wine, the loader and the preloader) becomes the
// Windows program. wait4's peak resident set is the largest of the process and of the children
// it waited for, kept across exec, so it is the Windows program's: about 1% below the VmHWM that
// /proc shows for that process after its paint, as the kernel raises its mark only now and then.
// Wine's helpers (services.exe, explorer.exe, winedevice.exe...) are forked to init and serve
// every later program of the prefix, and wineserver is the prefix's own: neither counts, in the
// memory nor in the CPU time, which is summed over the process and its descendants. Their own
// start is paid once, in the unmeasured warm-up.

#include <xcb/damage.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fstream>
#include <memory>
#include <poll.h>
#include <set>
#include <signal.h>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

[[noreturn]] void fail(const std::string &message) {
    std::fprintf(stderr, "start_up_cost: %s\n", message.c_str());
    std::exit(1);
}

struct Run {
    double firstPaintMs;
    double cpuMs; // CPU time of all the program's threads up to its first paint
    long peakRssKiB;
};

// The CPU time a process has used so far, in ms, from the scheduler's nanosecond counters of
// each of its threads: unlike the wall clock, it hardly moves with the load of the machine.
double processCpuTimeMs(pid_t pid) {
    const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
    DIR *directory = opendir(tasks.c_str());
    if (!directory)
        return 0; // ended meanwhile
    double total = 0;
    while (const dirent *entry = readdir(directory)) {
        if (entry->d_name[0] == '.')
            continue;
        std::ifstream schedstat(tasks + "/" + entry->d_name + "/schedstat");
        double onCpuNs = 0;
        if (schedstat >> onCpuNs)
            total += onCpuNs;
    }
    closedir(directory);
    return total / 1e6;
}

pid_t parentOf(const char *pid) {
    // Read with stdio: a process that ends meanwhile fails the read with ESRCH, which a
    // std::ifstream read through an iterator throws.
    FILE *stat = std::fopen((std::string("/proc/") + pid + "/stat").c_str(), "r");
    if (!stat)
        return 0;
    char line[1024];
    const std::size_t length = std::fread(line, 1, sizeof line - 1, stat);
    std::fclose(stat);
    line[length] = '\0';
    // The command name in parentheses may hold spaces and parentheses of its own.
    const char *nameEnd = std::strrchr(line, ')');
    char state = 0;
    int parent = 0;
    return nameEnd && std::sscanf(nameEnd + 1, " %c %d", &state, &parent) == 2 ? parent : 0;
}

// A process and all its descendants alive, as wine_run.sh and the Windows program it waits for.
std::set<pid_t> processTree(pid_t pid) {
    std::set<pid_t> tree{pid};
    std::vector<std::pair<pid_t, pid_t>> parents;
    DIR *proc = opendir("/proc");
    if (!proc)
        fail(std::string("cannot read /proc: ") + std::strerror(errno));
    while (const dirent *entry = readdir(proc)) {
        if (entry->d_name[0] >= '1' && entry->d_name[0] <= '9')
            parents.emplace_back(std::atoi(entry->d_name), parentOf(entry->d_name));
    }
    closedir(proc);
    for (bool grew = true; grew;) {
        grew = false;
        for (const auto &[child, parent] : parents)
            grew |= tree.count(parent) && tree.insert(child).second;
    }
    return tree;
}

double cpuTimeMs(const std::set<pid_t> &tree) {
    double total = 0;
    for (pid_t member : tree)
        total += processCpuTimeMs(member);
    return total;
}

class Watcher {
public:
    Watcher() {
        m_connection = xcb_connect(nullptr, nullptr);
        if (xcb_connection_has_error(m_connection))
            fail("cannot connect to the X server named by DISPLAY");
        const xcb_query_extension_reply_t *damage =
            xcb_get_extension_data(m_connection, &xcb_damage_id);
        if (!damage || !damage->present)
            fail("the X server has no DAMAGE extension");
        m_damageEvent = damage->first_event;
        free(xcb_damage_query_version_reply(m_connection,
                                            xcb_damage_query_version(m_connection, 1, 1), nullptr));
        m_root = xcb_setup_roots_iterator(xcb_get_setup(m_connection)).data->root;
        const uint32_t events = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
        xcb_change_window_attributes(m_connection, m_root, XCB_CW_EVENT_MASK, &events);
        m_protocols = atom("WM_PROTOCOLS");
        m_deleteWindow = atom("WM_DELETE_WINDOW");
        m_wmState = atom("WM_STATE");
        xcb_flush(m_connection);
    }
    ~Watcher() { xcb_disconnect(m_connection); }

    // settleMs: 0 to take the first damage as the first paint, else the last damage before the
    // window stays unchanged for that long.
    Run measure(const char *launcher, const char *program, int settleMs) {
        const Clock::time_point start = Clock::now();
        const pid_t pid = fork();
        if (pid < 0)
            fail(std::string("fork: ") + std::strerror(errno));
        if (pid == 0) {
            if (launcher)
                execl(launcher, launcher, program, static_cast<char *>(nullptr));
            else
                execl(program, program, static_cast<char *>(nullptr));
            std::fprintf(stderr, "start_up_cost: cannot run %s: %s\n",
                         launcher ? launcher : program, std::strerror(errno));
            _exit(127);
        }

        const Clock::time_point deadline = start + std::chrono::seconds(10);
        std::vector<xcb_damage_damage_t> damages;
        // Found when the first window appears, which the program's process makes: reading all
        // of /proc takes milliseconds, too long to do between two damage reports.
        std::set<pid_t> tree;
        xcb_window_t painted = XCB_NONE;
        Clock::time_point paintedAt;
        double cpuMs = 0;
        for (;;) {
            const Clock::time_point until =
                painted == XCB_NONE
                    ? deadline
                    : std::min(deadline, paintedAt + std::chrono::milliseconds(settleMs));
            std::unique_ptr<xcb_generic_event_t, decltype(&free)> event(nextEvent(pid, until),
                                                                        &free);
            if (!event) {
                if (Clock::now() < deadline)
                    break; // settled
                kill(pid, SIGKILL);
                fail(painted == XCB_NONE ? "no window was painted within 10 s"
                                         : "the window was still drawing 10 s after its start");
            }
            const uint8_t type = event->response_type & 0x7F;
            if (type == XCB_CREATE_NOTIFY) {
                auto *created = reinterpret_cast<xcb_create_notify_event_t *>(event.get());
                const xcb_damage_damage_t damage = xcb_generate_id(m_connection);
                xcb_damage_create(m_connection, damage, created->window,
                                  XCB_DAMAGE_REPORT_LEVEL_NON_EMPTY);
                xcb_flush(m_connection);
                damages.push_back(damage);
                if (tree.empty())
                    tree = processTree(pid);
            } else if (type == m_damageEvent + XCB_DAMAGE_NOTIFY) {
                auto *notify = reinterpret_cast<xcb_damage_notify_event_t *>(event.get());
                if (painted != XCB_NONE && notify->drawable != painted)
                    continue;
                paintedAt = Clock::now();
                cpuMs = cpuTimeMs(tree);
                painted = notify->drawable;
                if (settleMs == 0)
                    break;
                // Reported again at the next drawing.
                xcb_damage_subtract(m_connection, notify->damage, XCB_NONE, XCB_NONE);
                xcb_flush(m_connection);
            }
        }
        for (xcb_damage_damage_t damage : damages)
            xcb_damage_destroy(m_connection, damage);
        close(painted);

        int status = 0;
        rusage usage{};
        if (waitFor(pid, status, usage) != pid) {
            kill(pid, SIGKILL);
            fail(std::string(program) + " did not end within 10 s of WM_DELETE_WINDOW");
        }
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
            fail(std::string(program) + " did not end cleanly");
        drainEvents();
        return {std::chrono::duration<double, std::milli>(paintedAt - start).count(), cpuMs,
                usage.ru_maxrss};
    }

private:
    xcb_atom_t atom(const char *name) {
        xcb_intern_atom_reply_t *reply = xcb_intern_atom_reply(
            m_connection,
            xcb_intern_atom(m_connection, 0, static_cast<uint16_t>(std::strlen(name)), name),
            nullptr);
        if (!reply)
            fail(std::string("cannot intern ") + name);
        const xcb_atom_t result = reply->atom;
        free(reply);
        return result;
    }

    // The next event, or null once until has passed.
    xcb_generic_event_t *nextEvent(pid_t pid, Clock::time_point until) {
        for (;;) {
            if (xcb_generic_event_t *event = xcb_poll_for_event(m_connection))
                return event;
            if (xcb_connection_has_error(m_connection))
                fail("lost the X server");
            int status = 0;
            if (waitpid(pid, &status, WNOHANG) == pid)
                fail("the program ended before it painted its window");
            const auto left =
                std::chrono::ceil<std::chrono::milliseconds>(until - Clock::now()).count();
            if (left <= 0)
                return nullptr;
            pollfd descriptor{xcb_get_file_descriptor(m_connection), POLLIN, 0};
            poll(&descriptor, 1, static_cast<int>(std::min<long long>(left, 100)));
        }
    }

    // Closes the window as a window manager would, which has also marked it mapped (WM_STATE):
    // Wine waits up to 2 s for that mark before it hides a window, and nobody makes it on a bare
    // X server. Made after the first paint, it changes nothing that is measured.
    void close(xcb_window_t window) {
        const uint32_t normalState[2] = {1, XCB_NONE}; // NormalState, no icon window
        xcb_change_property(m_connection, XCB_PROP_MODE_REPLACE, window, m_wmState, m_wmState, 32,
                            2, normalState);
        xcb_client_message_event_t message{};
        message.response_type = XCB_CLIENT_MESSAGE;
        message.format = 32;
        message.window = window;
        message.type = m_protocols;
        message.data.data32[0] = m_deleteWindow;
        message.data.data32[1] = XCB_CURRENT_TIME;
        xcb_send_event(m_connection, 0, window, XCB_EVENT_MASK_NO_EVENT,
                       reinterpret_cast<const char *>(&message));
        xcb_flush(m_connection);
    }

    static pid_t waitFor(pid_t pid, int &status, rusage &usage) {
        const Clock::time_point deadline = Clock::now() + std::chrono::seconds(10);
        while (Clock::now() < deadline) {
            const pid_t ended = wait4(pid, &status, WNOHANG, &usage);
            if (ended != 0)
                return ended;
            usleep(1000);
        }
        return 0;
    }

    void drainEvents() {
        xcb_aux_sync();
        while (xcb_generic_event_t *event = xcb_poll_for_event(m_connection))
            free(event);
    }

    void xcb_aux_sync() {
        free(xcb_get_input_focus_reply(m_connection, xcb_get_input_focus(m_connection), nullptr));
    }

    xcb_connection_t *m_connection = nullptr;
    xcb_window_t m_root = XCB_NONE;
    uint8_t m_damageEvent = 0;
    xcb_atom_t m_protocols = XCB_NONE;
    xcb_atom_t m_deleteWindow = XCB_NONE;
    xcb_atom_t m_wmState = XCB_NONE;
};

template <typename T> T median(std::vector<T> values) {
    std::sort(values.begin(), values.end());
    const std::size_t middle = values.size() / 2;
    return values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

std::string nameOf(const char *path) {
    const char *slash = std::strrchr(path, '/');
    return slash ? slash + 1 : path;
}

// A program's name in the figures: its file name, or its path as given where another program of
// the run has the same file name (two builds of one program).
std::string labelOf(const std::vector<const char *> &programs, std::size_t i) {
    for (std::size_t j = 0; j < programs.size(); ++j)
        if (j != i && nameOf(programs[j]) == nameOf(programs[i]))
            return programs[i];
    return nameOf(programs[i]);
}

// The load averages over 1, 5 and 15 minutes, as /proc/loadavg has them.
std::string loadAverage() {
    std::ifstream file("/proc/loadavg");
    std::string one, five, fifteen;
    file >> one >> five >> fifteen;
    return one + " " + five + " " + fifteen;
}

// A figure of each run of each program, in rounds: figures[program][round].
struct Figure {
    const char *unit;
    int decimals;
    std::vector<std::vector<double>> runs;

    // The median over the program's runs, and the median, lowest and highest of its rounds'
    // ratios to the floor's run in the same round.
    std::string summary(std::size_t program) const {
        std::vector<double> ratios;
        for (std::size_t round = 0; round < runs[program].size(); ++round)
            ratios.push_back(runs[program][round] / runs[0][round]);
        const auto [lowest, highest] = std::minmax_element(ratios.begin(), ratios.end());
        char text[96];
        std::snprintf(text, sizeof text, "%8.*f %-3s %4.2f (%4.2f-%4.2f)", decimals,
                      median(runs[program]), unit, median(ratios), *lowest, *highest);
        return text;
    }
};

} // namespace

int main(int argc, char *argv[]) {
    const char *launcher = nullptr;
    int settleMs = 0;
    for (bool option = true; option && argc > 2;) {
        option = false;
        if (std::strcmp(argv[1], "--through") == 0) {
            launcher = argv[2];
            option = true;
        } else if (std::strcmp(argv[1], "--settled") == 0) {
            settleMs = std::atoi(argv[2]);
            if (settleMs < 1)
                fail("--settled takes a time in ms, at least 1");
            option = true;
        }
        if (option) {
            argv += 2;
            argc -= 2;
        }
    }
    if (argc < 4)
        fail("usage: start_up_cost [--through LAUNCHER] [--settled MS] RUNS FLOOR PROGRAM...");
    const int runs = std::atoi(argv[1]);
    if (runs < 1)
        fail("RUNS must be at least 1");
    const std::vector<const char *> programs(argv + 2, argv + argc);

    Watcher watcher;
    Figure paint{"ms", 1, std::vector<std::vector<double>>(programs.size())};
    Figure cpu{"ms", 1, std::vector<std::vector<double>>(programs.size())};
    Figure rss{"KiB", 0, std::vector<std::vector<double>>(programs.size())};
    const std::string loadBefore = loadAverage();
    for (const char *program : programs)
        watcher.measure(launcher, program, settleMs); // warms the disk's and fontconfig's caches
    for (int run = 0; run < runs; ++run) {
        for (std::size_t i = 0; i < programs.size(); ++i) {
            const Run result = watcher.measure(launcher, programs[i], settleMs);
            paint.runs[i].push_back(result.firstPaintMs);
            cpu.runs[i].push_back(result.cpuMs);
            rss.runs[i].push_back(static_cast<double>(result.peakRssKiB));
        }
    }

    std::printf("%-18s  %-29s  %-29s  %s\n", "", "start to first paint", "CPU to first paint",
                "peak resident");
    std::printf("%-18s  %-29s  %-29s  %s\n", "program", "median, ratio (rounds)",
                "median, ratio (rounds)", "median, ratio (rounds)");
    for (std::size_t i = 0; i < programs.size(); ++i) {
        std::string label = labelOf(programs, i);
        if (label.size() > 18) { // a path: on a line of its own
            std::printf("%s\n", label.c_str());
            label.clear();
        }
        std::printf("%-18s  %-29s  %-29s  %s\n", label.c_str(), paint.summary(i).c_str(),
                    cpu.summary(i).c_str(), rss.summary(i).c_str());
    }
    std::printf("(medians of %d runs each, interleaved; ratios to %s in the same round: median "
                "(lowest-highest))\n",
                runs, labelOf(programs, 0).c_str());
    if (settleMs)
        std::printf(
            "(first paint: the last drawing before the window stayed unchanged for %d ms)\n",
            settleMs);
    std::printf("(load average %s before, %s after)\n", loadBefore.c_str(), loadAverage().c_str());
    return 0;
}
