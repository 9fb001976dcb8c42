// The binding's calls into WinIo.dll follow the library's calling convention: stdcall, where
// the called function takes its arguments off the stack. Called a million times through each of
// the binding's functions, a library of another convention would move the stack pointer on each
// call, and the loop ends far from where it began, if it does not crash first.
#include "port_double.h"
#include "port_io.h"

#include <QTest>

#include <cstdint>
#include <functional>

namespace {

std::uintptr_t stackPointer() {
    std::uintptr_t sp = 0;
    asm volatile("movl %%esp, %0" : "=r"(sp));
    return sp;
}

constexpr int callCount = 1000000;
// The double records every call: cleared now and then, it stays small.
constexpr int callsBetweenResets = 10000;

} // namespace

class TestStdcallSlots : public QObject {
    Q_OBJECT

private slots:
    void stackPointerStaysPut_data() {
        QTest::addColumn<int>("slot");
        QTest::newRow("InitializeWinIo") << 0;
        QTest::newRow("GetPortVal") << 1;
        QTest::newRow("SetPortVal") << 2;
        QTest::newRow("ShutdownWinIo") << 3;
        QTest::newRow("GetWinIoReason") << 4;
        QTest::newRow("GetWinIoFirstParallelPort") << 5;
    }
    void stackPointerStaysPut() {
        QFETCH(int, slot);
        PortDouble::reset();
        PortDouble::script().portValues[0x379] = 0x88;
        PortDouble::script().getResults[0x37A] = 0;
        PortDouble::script().portReasons[0x37A] = "no such register";
        PortDouble::script().firstParallelPort = 0x278;
        std::uint32_t value = 0;
        std::uint32_t answers = 0;
        // The optional functions are asked of a library that is loaded and started.
        QVERIFY(PortIo::InitializeWinIo());

        const std::uintptr_t before = stackPointer();
        for (int i = 0; i < callCount; ++i) {
            switch (slot) {
            case 0:
                answers += PortIo::InitializeWinIo();
                break;
            case 1:
                answers += PortIo::GetPortVal(0x379, &value, 1) && value == 0x88;
                break;
            case 2:
                answers += PortIo::SetPortVal(0x378, static_cast<std::uint32_t>(i & 0xFF), 1);
                break;
            case 3:
                PortIo::ShutdownWinIo();
                ++answers;
                break;
            case 4:
                // A failed read first, so that there is a reason to fetch.
                PortIo::GetPortVal(0x37A, &value, 1);
                answers += PortIo::GetWinIoReason() == "no such register";
                break;
            case 5:
                answers += PortIo::GetWinIoFirstParallelPort() == std::uint16_t(0x278);
                break;
            }
            if (i % callsBetweenResets == 0)
                PortDouble::calls().clear();
        }
        const std::uintptr_t after = stackPointer();

        QCOMPARE(after, before);
        QCOMPARE(answers, std::uint32_t(callCount));
    }
};

QTEST_GUILESS_MAIN(TestStdcallSlots)
#include "tst_stdcall_slots.moc"
