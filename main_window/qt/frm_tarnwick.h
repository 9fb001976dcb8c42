// The program's one window: the data register on the left, the status register on the right.
#pragma once

#include <QWidget>

#include <array>
#include <string>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;

class FrmTarnwick : public QWidget {
    Q_OBJECT

public:
    explicit FrmTarnwick(QWidget *parent = nullptr);
    ~FrmTarnwick() override;

    // The load step, run once before the window is first shown: starts port access, puts the
    // library's first parallel port in the address boxes and reads both registers. When it fails,
    // the failure has been reported and the window closed.
    void load();

    // True once a port library call has failed and been reported; the program then ends with a
    // failure status.
    bool failed() const { return m_failed; }

protected:
    void changeEvent(QEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private slots:
    void ReadPorts();
    void WriteDataPort();

private:
    // reason: what the library said about the failure, shown below the message; may be empty.
    void ReportAndClose(const char *message, const std::string &reason);
    void closePortAccess();

    std::array<QCheckBox *, 8> dataBoxes{};   // Check1-Check8: D0-D7
    std::array<QCheckBox *, 8> statusBoxes{}; // Check9-Check16: status bits 0-7
    QLineEdit *TxtPortAddr = nullptr;
    QLineEdit *TxtPortAddr1 = nullptr;
    QLabel *Label1 = nullptr;
    QLineEdit *TxtPortByte = nullptr;
    QLineEdit *TxtPortByte1 = nullptr;
    QLabel *Label2 = nullptr;
    QPushButton *BtnQuit = nullptr;
    QPushButton *BtnGet = nullptr;
    QPushButton *BtnSet = nullptr;

    bool m_portAccessOpen = false;
    bool m_closed = false; // the close step has run: no command touches anything any more
    bool m_failed = false;
};
