#include "frm_tarnwick.h"

#include "hex_text.h"
#include "port_io.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPixmap>
#include <QPushButton>

#include <cmath>

#include "tarnwick.xpm"

namespace {

// Where each control stands, in twips inside the client area, as the window was drawn.
struct Placement {
    const char *name;
    const char *text;
    int left, top, width, height;
};

constexpr int clientWidth = 2652;
constexpr int clientHeight = 4212;

constexpr Placement dataBoxPlaces[8] = {
    {"Check1", "P02: D0", 120, 120, 852, 252},  {"Check2", "P03: D1", 120, 360, 852, 252},
    {"Check3", "P04: D2", 120, 600, 852, 252},  {"Check4", "P05: D3", 120, 840, 852, 252},
    {"Check5", "P06: D4", 120, 1080, 852, 252}, {"Check6", "P07: D5", 120, 1320, 852, 252},
    {"Check7", "P08: D6", 120, 1560, 852, 252}, {"Check8", "P09: D7", 120, 1800, 852, 252},
};
constexpr Placement statusBoxPlaces[8] = {
    {"Check9", "NC", 1200, 120, 1092, 252},     {"Check10", "NC", 1200, 360, 1092, 252},
    {"Check11", "IRQ", 1200, 600, 1092, 252},   {"Check12", "ERROR", 1200, 840, 1092, 252},
    {"Check13", "SLCT", 1200, 1080, 1092, 252}, {"Check14", "POUT", 1200, 1320, 1092, 252},
    {"Check15", "ACK", 1200, 1560, 1092, 252},  {"Check16", "BUSY", 1200, 1800, 1092, 252},
};
constexpr Placement txtPortAddrPlace = {"TxtPortAddr", "378", 240, 2160, 600, 288};
constexpr Placement txtPortAddr1Place = {"TxtPortAddr1", "379", 1680, 2160, 600, 288};
constexpr Placement label1Place = {"Label1", "Please enter port address (hex):", 0, 2520, 2292,
                                   252};
constexpr Placement txtPortBytePlace = {"TxtPortByte", "", 240, 2760, 612, 288};
constexpr Placement txtPortByte1Place = {"TxtPortByte1", "", 1680, 2760, 612, 288};
constexpr Placement label2Place = {"Label2", "Value (hex):", 0, 3120, 852, 252};
constexpr Placement btnQuitPlace = {"BtnQuit", "&Quit", 1440, 3120, 972, 372};
constexpr Placement btnGetPlace = {"BtnGet", "&Read", 240, 3480, 852, 372};
constexpr Placement btnSetPlace = {"BtnSet", "&Write", 1440, 3480, 972, 372};

constexpr int addressLength = 4;
constexpr int valueLength = 2;

// 15 twips make one logical pixel. Each edge is rounded on its own, so that controls that
// touch in twips touch in pixels too.
int pixels(int twips) {
    return static_cast<int>(std::lround(twips / 15.0));
}

QRect pixelRect(const Placement &place) {
    const int left = pixels(place.left);
    const int top = pixels(place.top);
    return QRect(left, top, pixels(place.left + place.width) - left,
                 pixels(place.top + place.height) - top);
}

template <typename Widget> Widget *createPlaced(QWidget *parent, const Placement &place) {
    auto *widget = new Widget(QString::fromLatin1(place.text), parent);
    widget->setObjectName(QString::fromLatin1(place.name));
    widget->setGeometry(pixelRect(place));
    return widget;
}

// The caption stands on the left and the box on the right.
QCheckBox *createCheckBox(QWidget *parent, const Placement &place) {
    auto *box = createPlaced<QCheckBox>(parent, place);
    box->setLayoutDirection(Qt::RightToLeft);
    return box;
}

QLineEdit *createTextBox(QWidget *parent, const Placement &place, int maxLength) {
    auto *text = createPlaced<QLineEdit>(parent, place);
    text->setMaxLength(maxLength);
    return text;
}

QLabel *createLabel(QWidget *parent, const Placement &place) {
    auto *label = createPlaced<QLabel>(parent, place);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, Qt::black);
    label->setPalette(palette);
    return label;
}

const QString initializeFailed =
    QStringLiteral("Whoops ! There is a problem with InitializeWinIo.");
const QString readFailed = QStringLiteral("Whoops ! There is a problem with GetPortByte.");
const QString writeFailed = QStringLiteral("Whoops ! There is a problem with SetPortByte.");

} // namespace

FrmTarnwick::FrmTarnwick(QWidget *parent)
    : QWidget(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint |
                          Qt::MSWindowsFixedSizeDialogHint) {
    setObjectName(QStringLiteral("FrmTarnwick"));
    setWindowTitle(QStringLiteral("Ossary"));
    setWindowIcon(QIcon(QPixmap(tarnwick_xpm)));
    setFixedSize(pixels(clientWidth), pixels(clientHeight));

    // A narrow face at this size fits every caption in the boxes the window was drawn with.
    QFont face(QStringLiteral("Liberation Sans Narrow"));
    face.setPixelSize(11);
    setFont(face);

    for (int bit = 0; bit < 8; ++bit) {
        dataBoxes[bit] = createCheckBox(this, dataBoxPlaces[bit]);
        statusBoxes[bit] = createCheckBox(this, statusBoxPlaces[bit]);
        statusBoxes[bit]->setEnabled(false);
    }
    TxtPortAddr = createTextBox(this, txtPortAddrPlace, addressLength);
    TxtPortAddr1 = createTextBox(this, txtPortAddr1Place, addressLength);
    // The machine's first parallel port where the platform can tell; 378 and 379 otherwise.
    if (const std::optional<std::uint16_t> base = PortIo::firstParallelPortBase()) {
        TxtPortAddr->setText(QString::number(*base, 16).toUpper());
        TxtPortAddr1->setText(QString::number(*base + 1, 16).toUpper());
    }
    Label1 = createLabel(this, label1Place);
    TxtPortByte = createTextBox(this, txtPortBytePlace, valueLength);
    TxtPortByte->setAlignment(Qt::AlignCenter);
    TxtPortByte1 = createTextBox(this, txtPortByte1Place, valueLength);
    TxtPortByte1->setAlignment(Qt::AlignCenter);
    Label2 = createLabel(this, label2Place);
    BtnQuit = createPlaced<QPushButton>(this, btnQuitPlace);
    BtnQuit->setEnabled(false);
    BtnQuit->hide();
    BtnGet = createPlaced<QPushButton>(this, btnGetPlace);
    BtnSet = createPlaced<QPushButton>(this, btnSetPlace);
    for (QPushButton *button : {BtnQuit, BtnGet, BtnSet})
        button->setAutoDefault(false);

    QWidget *keyboardOrder[] = {TxtPortAddr,    BtnGet,         BtnSet,         BtnQuit,
                                TxtPortByte,    dataBoxes[0],   dataBoxes[1],   dataBoxes[2],
                                dataBoxes[3],   dataBoxes[4],   dataBoxes[5],   dataBoxes[6],
                                dataBoxes[7],   statusBoxes[0], statusBoxes[1], statusBoxes[2],
                                statusBoxes[3], statusBoxes[4], statusBoxes[5], statusBoxes[6],
                                statusBoxes[7], TxtPortAddr1,   TxtPortByte1};
    for (std::size_t i = 1; i < std::size(keyboardOrder); ++i)
        setTabOrder(keyboardOrder[i - 1], keyboardOrder[i]);
    TxtPortAddr->setFocus();

    connect(BtnGet, &QPushButton::clicked, this, &FrmTarnwick::ReadPorts);
    connect(TxtPortAddr, &QLineEdit::returnPressed, this, &FrmTarnwick::ReadPorts);
    for (QCheckBox *box : dataBoxes)
        connect(box, &QCheckBox::clicked, this, &FrmTarnwick::WriteDataPort);
    connect(BtnSet, &QPushButton::clicked, this, &FrmTarnwick::WriteDataPort);
    connect(BtnQuit, &QPushButton::clicked, this, &QWidget::close);
}

FrmTarnwick::~FrmTarnwick() {
    stopPortAccess();
}

void FrmTarnwick::load() {
    // From here on the library must be stopped on close, even if it fails to start.
    m_portAccessOpen = true;
    if (!PortIo::InitializeWinIo()) {
        ReportAndClose(initializeFailed);
        return;
    }
    ReadPorts();
}

void FrmTarnwick::closeEvent(QCloseEvent *event) {
    stopPortAccess();
    event->accept();
}

void FrmTarnwick::stopPortAccess() {
    if (!m_portAccessOpen)
        return;
    m_portAccessOpen = false;
    PortIo::ShutdownWinIo();
}

void FrmTarnwick::ReadPorts() {
    // Both reads are made before either result is looked at.
    const std::uint16_t dataPort = HexToNumber(TxtPortAddr->text());
    std::uint32_t dataByte = 0;
    const bool dataRead = PortIo::GetPortVal(dataPort, &dataByte, 1);
    const std::uint16_t statusPort = HexToNumber(TxtPortAddr1->text());
    std::uint32_t statusByte = 0;
    const bool statusRead = PortIo::GetPortVal(statusPort, &statusByte, 1);
    if (!dataRead || !statusRead) {
        ReportAndClose(readFailed);
        return;
    }

    TxtPortByte->setText(NumberToHex(static_cast<std::uint8_t>(dataByte & 0xFF)));
    TxtPortByte1->setText(NumberToHex(static_cast<std::uint8_t>(statusByte & 0xFF)));
    for (int bit = 0; bit < 8; ++bit)
        statusBoxes[bit]->setChecked((statusByte & (1u << bit)) != 0);
}

void FrmTarnwick::WriteDataPort() {
    int value = 0;
    for (int bit = 0; bit < 8; ++bit)
        value += (dataBoxes[bit]->isChecked() ? 1 : 0) << bit;
    TxtPortByte->setText(NumberToHex(static_cast<std::uint8_t>(value)));

    // What is written is what the value box now shows.
    const std::uint16_t port = HexToNumber(TxtPortAddr->text());
    const std::uint16_t byte = HexToNumber(TxtPortByte->text());
    if (!PortIo::SetPortVal(port, byte, 1))
        ReportAndClose(writeFailed);
}

void FrmTarnwick::ReportAndClose(const QString &message) {
    m_failed = true;
    QMessageBox box(QMessageBox::Critical, QStringLiteral("Tarnwick"), message, QMessageBox::Ok,
                    this);
    box.exec();
    close();
}
