// What the user is told when the port library fails: the message box and standard error, with
// the library's reason below the message. Built twice: beside the test double, which says why
// a call failed, and beside the same double without the optional functions, as a third-party
// library comes, where the box must be the plain message alone and the window opens on 378.
#include "frm_tarnwick.h"
#include "port_double.h"
#include "standard_error_capture.h"
#include "window_fixture.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>
#include <QStyleFactory>
#include <QTest>

#include <memory>

namespace {

#ifdef PORT_DOUBLE_WITHOUT_REASON
// The build that defines PORT_DOUBLE_WITHOUT_REASON runs the same rows; only the expected values
// change with this constant.
constexpr bool libraryGivesReasons = false;
#else
constexpr bool libraryGivesReasons = true;
#endif

} // namespace

// Each test scripts the port double, starts a real window against it and compares what came out:
// the address box, the recorded calls, the message box and standard error. The order matters:
// answers are scripted before the step that should meet them, so a row can fail the start itself
// or let it succeed and fail a later click. The rows of reportSaysWhy_data drive one test body,
// and libraryGivesReasons adjusts what both tests expect.
class TestFailureReports : public QObject {
    Q_OBJECT

private slots:
    // One fixed style, set before the first window is built, so the desktop's own style plays no
    // part.
    void initTestCase() { QApplication::setStyle(QStyleFactory::create("Fusion")); }
    // Qt Test runs this before every data row as well as every test, so failures scripted for one
    // row don't reach the next.
    void init() { PortDouble::reset(); }

    // A library without GetWinIoFirstParallelPort gets the usual first port, whatever the
    // double would have said.
    void startAddress() {
        // Scripted before the window exists, so the answer is in place whenever the window asks
        // for it.
        PortDouble::script().firstParallelPort = 0x278;
        MessageBoxAnswerer answerer;
        FrmTarnwick window;
        QVERIFY(startWindow(window));
        const QString expected = libraryGivesReasons ? "278" : "378";
        QCOMPARE(window.findChild<QLineEdit *>("TxtPortAddr")->text(), expected);
        // The box text alone would not show which port is used, so the first read the double
        // recorded must go to the same address.
        QCOMPARE(PortDouble::callsOf("GetPortVal").front().port,
                 libraryGivesReasons ? 0x278 : 0x378);
        window.close();
    }

    // Ports and reasons are parallel lists: the test indexes reasons by position in ports, so a
    // new row needs one reason for each port, even an empty one. An InitializeWinIo row leaves
    // ports empty and must still hold one reason, because the test takes the first.
    void reportSaysWhy_data() {
        QTest::addColumn<QString>("failing");     // the library function that fails
        QTest::addColumn<bool>("onRequest");      // on a later command rather than at start
        QTest::addColumn<QList<int>>("ports");    // whose read or write fails
        QTest::addColumn<QStringList>("reasons"); // the library's, one per port, or for Initialize
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("informative"); // from a library that says why

        const QString initialize = "Whoops ! There is a problem with InitializeWinIo.";
        const QString read = "Whoops ! There is a problem with GetPortByte.";
        const QString write = "Whoops ! There is a problem with SetPortByte.";
        const QString noAccess = "/dev/parport0: Permission denied (members of the lp group may "
                                 "open it)\n/dev/port: Permission denied (only root may open it)";
        const QString notParallel = "not a parallel port register";
        const QString denied = "no access to it";
        QTest::newRow("InitializeWinIo, two lines")
            << "InitializeWinIo" << false << QList<int>{} << QStringList{noAccess} << initialize
            << noAccess;
        QTest::newRow("InitializeWinIo, no reason given")
            << "InitializeWinIo" << false << QList<int>{} << QStringList{""} << initialize << "";
        // Qt's automatic text format would take this for rich text and swallow the tags. The check
        // on plainTexts is what makes this row tell the two apart.
        QTest::newRow("InitializeWinIo, a reason that looks like markup")
            << "InitializeWinIo" << false << QList<int>{} << QStringList{"<b>no</b> access"}
            << initialize << "<b>no</b> access";
        QTest::newRow("data read at start")
            << "GetPortVal" << false << QList<int>{0x378} << QStringList{notParallel} << read
            << "Port 378: " + notParallel;
        QTest::newRow("status read at start")
            << "GetPortVal" << false << QList<int>{0x379} << QStringList{denied} << read
            << "Port 379: " + denied;
        // Two failed reads share one box, with a line for each port in the order data, then
        // status.
        QTest::newRow("both reads at start")
            << "GetPortVal" << false << QList<int>{0x378, 0x379} << QStringList{notParallel, denied}
            << read << "Port 378: " + notParallel + "\nPort 379: " + denied;
        QTest::newRow("status read on Read")
            << "GetPortVal" << true << QList<int>{0x379} << QStringList{denied} << read
            << "Port 379: " + denied;
        // A port without a reason gets no line at all, not a bare "Port 378: ".
        QTest::newRow("both reads on Read, one without a reason")
            << "GetPortVal" << true << QList<int>{0x378, 0x379} << QStringList{"", denied} << read
            << "Port 379: " + denied;
        QTest::newRow("write to a status register")
            << "SetPortVal" << true << QList<int>{0x379}
            << QStringList{"a write to a status register needs root"} << write
            << "Port 379: a write to a status register needs root";
        // Typed in lower case ("3bc"), named as the boxes show ports.
        QTest::newRow("write to a port with hex letters")
            << "SetPortVal" << true << QList<int>{0x3BC} << QStringList{notParallel} << write
            << "Port 3BC: " + notParallel;
    }
    void reportSaysWhy() {
        QFETCH(QString, failing);
        QFETCH(bool, onRequest);
        QFETCH(QList<int>, ports);
        QFETCH(QStringList, reasons);
        QFETCH(QString, message);
        QFETCH(QString, informative);
        // Without reasons from the library the main message stays the same and only the text below
        // it goes.
        if (!libraryGivesReasons)
            informative.clear();

        PortDouble::Script &script = PortDouble::script();
        if (failing == "InitializeWinIo")
            script.reason = reasons.first().toStdString();
        // Reasons are scripted up front for every row; on their own they make nothing fail, so an
        // onRequest row still starts normally.
        for (int i = 0; i < ports.size(); ++i)
            script.portReasons[quint16(ports[i])] = reasons[i].toStdString();
        // Zero is the library's failure result. Reads fail by port, so a row listing only 0x379
        // leaves the read of 0x378 working.
        auto failNow = [&] {
            if (failing == "InitializeWinIo")
                script.initializeResult = 0;
            else if (failing == "SetPortVal")
                script.setResult = 0;
            else
                for (int port : ports)
                    script.getResults[quint16(port)] = 0;
        };

        MessageBoxAnswerer answerer;
        StandardErrorCapture standardError;
        // Created after the answerer and the capture and so destroyed before them, which keeps
        // both in place for the window's whole life.
        auto window = std::make_unique<FrmTarnwick>();
        if (!onRequest)
            failNow();
        // A row that fails at start must skip this block; if the window starts after all, the
        // check on onRequest fails the test.
        if (startWindow(*window)) {
            QVERIFY(onRequest);
            if (failing == "SetPortVal") {
                auto *address = window->findChild<QLineEdit *>("TxtPortAddr");
                // The address goes in while calls still succeed, so that the click on the data box
                // is what meets the failure. 0x3BC is typed as "3bc".
                address->setText(QString::number(ports.first(), 16));
                failNow();
                QTest::mouseClick(window->findChild<QCheckBox *>("Check1"), Qt::LeftButton);
            } else {
                failNow();
                QTest::mouseClick(window->findChild<QPushButton *>("BtnGet"), Qt::LeftButton);
            }
        }
        QVERIFY(window->failed());

        // Exactly one box, even when both reads failed.
        QCOMPARE(answerer.seen.size(), 1);
        const SeenMessageBox &box = answerer.seen.first();
        QCOMPARE(box.text, message);
        QCOMPARE(box.informativeText, informative);
        QVERIFY(box.plainTexts.contains(message));
        if (!informative.isEmpty())
            QVERIFY(box.plainTexts.contains(informative));

        QString expectedError = "tarnwick: " + message + "\n";
        // Each line of the reason gets its own prefix, so the two-line InitializeWinIo row expects
        // three lines in all. Splitting an empty string yields one empty piece, which would add a
        // stray "tarnwick: " line without this check.
        if (!informative.isEmpty())
            for (const QString &line : informative.split('\n'))
                expectedError += "tarnwick: " + line + "\n";
        QCOMPARE(QString::fromStdString(standardError.text()), expectedError);
    }
};

QTEST_MAIN(TestFailureReports)
#include "tst_failure_reports.moc"
