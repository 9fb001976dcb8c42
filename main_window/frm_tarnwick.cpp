#include "frm_tarnwick.h"

#include "colour_scheme.h"
#include "failure_report.h"
#include "hex_text.h"
#include "layout.h"
#include "port_io.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QFontDatabase>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QPixmap>
#include <QPushButton>
#include <QStringList>

#include <cmath>
#include <initializer_list>

#include "tarnwick.xpm"

using namespace Layout;

namespace {

constexpr int addressLength = 4;
constexpr int valueLength = 2;

// Each edge is rounded on its own, so that controls that
// touch in twips touch in pixels too.
int pixels(int twips) {
    return static_cast<int>(std::lround(static_cast<double>(twips) / twipsPerPixel));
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

// The labels' text is black, as the window was drawn, wherever black can be read: on a dark
// or high-contrast scheme it is the scheme's own text colour, which the user chose to read.
void colourLabels(const QPalette &scheme, std::initializer_list<QLabel *> labels) {
    QPalette text;
    text.setColor(QPalette::WindowText,
                  isDarkScheme(scheme) ? scheme.color(QPalette::WindowText) : QColor(Qt::black));
    for (QLabel *label : labels)
        label->setPalette(text);
}

// The window's face, built into the program; loaded once, when the first window is made.
QString faceFamily() {
    static const QString family = [] {
        const int face = QFontDatabase::addApplicationFont(
            QStringLiteral(":/fonts/LiberationSansNarrow-Regular.ttf"));
        const QStringList families = QFontDatabase::applicationFontFamilies(face);
        return families.isEmpty() ? QStringLiteral("Liberation Sans Narrow") : families.first();
    }();
    return family;
}

const QString initializeFailed =
    QStringLiteral("Whoops ! There is a problem with InitializeWinIo.");
const QString readFailed = QStringLiteral("Whoops ! There is a problem with GetPortByte.");
const QString writeFailed = QStringLiteral("Whoops ! There is a problem with SetPortByte.");

// Why the library's last call failed, in its words; empty when it does not say.
QString libraryReason() {
    return QString::fromStdString(PortIo::GetWinIoReason());
}

// Why an access to port failed, after the port, as the address box shows it.
QString portProblem(std::uint16_t port) {
    const QString reason = libraryReason();
    if (reason.isEmpty())
        return QString();
    return QStringLiteral("Port %1: %2").arg(QString::number(port, 16).toUpper(), reason);
}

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
    QFont face(faceFamily());
    face.setPixelSize(11);
    setFont(face);

    for (int bit = 0; bit < 8; ++bit) {
        dataBoxes[bit] = createCheckBox(this, dataBoxPlaces[bit]);
        statusBoxes[bit] = createCheckBox(this, statusBoxPlaces[bit]);
        statusBoxes[bit]->setEnabled(false);
    }
    TxtPortAddr = createTextBox(this, txtPortAddrPlace, addressLength);
    TxtPortAddr1 = createTextBox(this, txtPortAddr1Place, addressLength);
    Label1 = createPlaced<QLabel>(this, label1Place);
    TxtPortByte = createTextBox(this, txtPortBytePlace, valueLength);
    TxtPortByte->setAlignment(Qt::AlignCenter);
    TxtPortByte1 = createTextBox(this, txtPortByte1Place, valueLength);
    TxtPortByte1->setAlignment(Qt::AlignCenter);
    Label2 = createPlaced<QLabel>(this, label2Place);
    colourLabels(palette(), {Label1, Label2});
    // Each label stands under both columns, so none names a box for a screen reader: the boxes
    // carry their own names. The check boxes and buttons are named by their captions.
    TxtPortAddr->setAccessibleName(QStringLiteral("Data port address"));
    TxtPortAddr1->setAccessibleName(QStringLiteral("Status port address"));
    TxtPortByte->setAccessibleName(QStringLiteral("Data register value"));
    TxtPortByte1->setAccessibleName(QStringLiteral("Status register value"));
    for (QLineEdit *address : {TxtPortAddr, TxtPortAddr1})
        address->setAccessibleDescription(QStringLiteral("The port number in hexadecimal"));
    for (QLineEdit *value : {TxtPortByte, TxtPortByte1})
        value->setAccessibleDescription(QStringLiteral("The byte in hexadecimal"));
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
    // Every change of a data box writes, however it came: a click, Space, or a screen reader's
    // Toggle, which changes the box without a click.
    for (QCheckBox *box : dataBoxes)
        connect(box, &QCheckBox::toggled, this, &FrmTarnwick::WriteDataPort);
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
        ReportAndClose(initializeFailed, libraryReason());
        return;
    }
    // The first parallel port of the library that serves the ports, which need not be the
    // machine's; the boxes keep 378 and 379 when it does not say.
    if (const std::optional<std::uint16_t> base = PortIo::GetWinIoFirstParallelPort()) {
        TxtPortAddr->setText(QString::number(*base, 16).toUpper());
        TxtPortAddr1->setText(QString::number(*base + 1, 16).toUpper());
    }
    ReadPorts();
}

// The user may change the colour scheme while the window is open.
void FrmTarnwick::changeEvent(QEvent *event) {
    if (event->type() == QEvent::PaletteChange && Label2)
        colourLabels(palette(), {Label1, Label2});
    QWidget::changeEvent(event);
}

void FrmTarnwick::closeEvent(QCloseEvent *event) {
    m_closed = true;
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
    // Input queued before a close is still delivered after it, to the hidden window.
    if (m_closed)
        return;
    // Both reads are made before either result is looked at.
    const std::uint16_t dataPort = HexToNumber(TxtPortAddr->text());
    std::uint32_t dataByte = 0;
    const bool dataRead = PortIo::GetPortVal(dataPort, &dataByte, 1);
    // The library's reason is about its last call only: taken before the next one.
    QStringList problems;
    if (!dataRead)
        problems << portProblem(dataPort);
    const std::uint16_t statusPort = HexToNumber(TxtPortAddr1->text());
    std::uint32_t statusByte = 0;
    const bool statusRead = PortIo::GetPortVal(statusPort, &statusByte, 1);
    if (!statusRead)
        problems << portProblem(statusPort);
    if (!dataRead || !statusRead) {
        problems.removeAll(QString());
        ReportAndClose(readFailed, problems.join(u'\n'));
        return;
    }

    TxtPortByte->setText(NumberToHex(static_cast<std::uint8_t>(dataByte & 0xFF)));
    TxtPortByte1->setText(NumberToHex(static_cast<std::uint8_t>(statusByte & 0xFF)));
    for (int bit = 0; bit < 8; ++bit)
        statusBoxes[bit]->setChecked((statusByte & (1u << bit)) != 0);
}

void FrmTarnwick::WriteDataPort() {
    if (m_closed)
        return;
    int value = 0;
    for (int bit = 0; bit < 8; ++bit)
        value += (dataBoxes[bit]->isChecked() ? 1 : 0) << bit;
    TxtPortByte->setText(NumberToHex(static_cast<std::uint8_t>(value)));

    // What is written is what the value box now shows.
    const std::uint16_t port = HexToNumber(TxtPortAddr->text());
    const std::uint16_t byte = HexToNumber(TxtPortByte->text());
    if (!PortIo::SetPortVal(port, byte, 1))
        ReportAndClose(writeFailed, portProblem(port));
}

void FrmTarnwick::ReportAndClose(const QString &message, const QString &reason) {
    m_failed = true;
    reportFailure(this, message, reason);
    close();
}
