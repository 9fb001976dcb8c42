// The cost of one command on the real window, driven by real clicks, beside the cost of the
// port library calls the command makes. Runs offscreen, beside the simulated PC.
#include "frm_tarnwick.h"
#include "port_io.h"
#include "start_up.h"

#include <QApplication>
#include <QCheckBox>
#include <QPushButton>
#include <QTest>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>
#include <unistd.h>

namespace {

// Null until main points it at its local window, so the benchmarks may run only after that and
// before main returns.
FrmTarnwick *window = nullptr;

// Searches the window by object name and widget type. A miss ends the program through qFatal, so
// callers need no null check.
template <typename Widget> Widget *child(const char *name) {
    auto *widget = window->findChild<Widget *>(QString::fromLatin1(name));
    if (!widget)
        qFatal("the window has no %s", name);
    return widget;
}

// A click as the user makes it, then the repaint it causes: what one command costs the user.
void clickAndRepaint(QWidget *widget) {
    QTest::mouseClick(widget, Qt::LeftButton);
    // The click runs its handlers before returning, but widgets queue their repaint as an event.
    // Without this call the painting would fall outside the timed iteration.
    QCoreApplication::processEvents();
}

void ReadPorts_click(benchmark::State &state) {
    // Looked up before the loop, so the search is not timed.
    auto *button = child<QPushButton>("BtnGet");
    for (auto _ : state)
        clickAndRepaint(button);
}
BENCHMARK(ReadPorts_click);

// The slot alone, as the click runs it, without the click's delivery or the repaint.
void ReadPorts_slot(benchmark::State &state) {
    // A direct connection runs the slot before invokeMethod returns. The figure includes finding
    // the slot by its name on each iteration.
    for (auto _ : state)
        QMetaObject::invokeMethod(window, "ReadPorts", Qt::DirectConnection);
    // Handles the events the slot left queued after timing has stopped, so the next benchmark does
    // not pay for them.
    QCoreApplication::processEvents();
}
BENCHMARK(ReadPorts_slot);

void ReadPorts_library(benchmark::State &state) {
    for (auto _ : state) {
        std::uint32_t data = 0;
        const bool dataRead = PortIo::GetPortVal(0x378, &data, 1);
        std::uint32_t status = 0;
        const bool statusRead = PortIo::GetPortVal(0x379, &status, 1);
        // Keeps the compiler from discarding results that nothing else uses.
        benchmark::DoNotOptimize(dataRead);
        benchmark::DoNotOptimize(statusRead);
        benchmark::DoNotOptimize(data);
        benchmark::DoNotOptimize(status);
    }
}
BENCHMARK(ReadPorts_library);

// Each click toggles D0, so the byte written alternates between 1 and 0.
void WriteDataPort_click(benchmark::State &state) {
    auto *box = child<QCheckBox>("Check1");
    for (auto _ : state)
        clickAndRepaint(box);
}
BENCHMARK(WriteDataPort_click);

void WriteDataPort_slot(benchmark::State &state) {
    for (auto _ : state)
        QMetaObject::invokeMethod(window, "WriteDataPort", Qt::DirectConnection);
    QCoreApplication::processEvents();
}
BENCHMARK(WriteDataPort_slot);

void WriteDataPort_library(benchmark::State &state) {
    std::uint32_t byte = 0;
    for (auto _ : state) {
        // Gives 1, 0, 1 and so on, the same alternation the clicks produce.
        byte ^= 1;
        const bool written = PortIo::SetPortVal(0x378, byte, 1);
        benchmark::DoNotOptimize(written);
    }
}
BENCHMARK(WriteDataPort_library);

// Keeps each benchmark's time per iteration (the median when repeated) for the summary.
class SummaryReporter : public benchmark::ConsoleReporter {
public:
    // Colour codes are used only on a terminal, so redirected output stays plain text.
    SummaryReporter()
        : ConsoleReporter(isatty(STDOUT_FILENO) ? OO_ColorTabular : OO_Tabular) {}

    // Keyed by function name, such as "ReadPorts_click", from which printSummary rebuilds its
    // lookups.
    std::map<std::string, double> nanoseconds;

    void ReportRuns(const std::vector<Run> &runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run &run : runs) {
            if (run.error_occurred)
                continue;
            const bool median = run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
            const std::string name = run.run_name.function_name;
            // Other aggregates, such as the mean, are skipped. A plain run is stored until a
            // median arrives, which replaces it and bars later plain runs.
            if (!median && (run.run_type != Run::RT_Iteration || medians.count(name)))
                continue;
            if (median)
                medians[name] = true;
            // The adjusted time is in the run's own unit, so dividing by the units per second
            // gives seconds. For example, 1.5 us becomes 1.5 / 1e6 * 1e9 = 1500 ns.
            nanoseconds[name] =
                run.GetAdjustedRealTime() / benchmark::GetTimeUnitMultiplier(run.time_unit) * 1e9;
        }
    }

private:
    std::map<std::string, bool> medians;
};

void printSummary(const SummaryReporter &reporter) {
    std::printf("\n%-14s %14s %12s %15s %14s %13s\n", "command", "click+repaint", "slot alone",
                "library alone", "click/library", "slot/library");
    for (const char *command : {"ReadPorts", "WriteDataPort"}) {
        auto figure = [&](const char *part) {
            auto found = reporter.nanoseconds.find(std::string(command) + "_" + part);
            // A benchmark that did not run, perhaps filtered out, shows as 0, and the ratios below
            // avoid dividing by it.
            return found == reporter.nanoseconds.end() ? 0.0 : found->second;
        };
        const double click = figure("click");
        const double slot = figure("slot");
        const double library = figure("library");
        std::printf("%-14s %11.0f ns %9.0f ns %12.1f ns %14.0f %13.0f\n", command, click, slot,
                    library, library > 0 ? click / library : 0.0,
                    library > 0 ? slot / library : 0.0);
    }
    std::printf("(real time per command; library alone: GetPortVal x2 for ReadPorts, SetPortVal x1"
                " for WriteDataPort, through the binding)\n");
}

} // namespace

int main(int argc, char *argv[]) {
    // Takes the benchmark flags out of argv before QApplication reads the rest.
    benchmark::Initialize(&argc, argv);
    // Must precede QApplication, which chooses its platform plugin when constructed.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    setUpApplication();
    QApplication app(argc, argv);

    FrmTarnwick frm;
    window = &frm;
    if (!loadAndShow(frm))
        return 1;
    // Qt does not paint a window before it is exposed, so clicks timed earlier would lack their
    // repaint.
    if (!QTest::qWaitForWindowExposed(&frm))
        qFatal("the window was never exposed");

    SummaryReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    printSummary(reporter);
    benchmark::Shutdown();
    frm.close();
    return 0;
}
