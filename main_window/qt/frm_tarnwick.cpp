#include "frm_tarnwick.h"

#include "colour_scheme.h"
#include "commands.h"
#include "failure_report.h"
#include "hex_text.h"
#include "layout.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QFontDatabase>
#include <QIcon>
#include <QKeyEvent>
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

// Alt with a letter is an access key. One that no button takes (Alt+Q, whose button is hidden)
// does nothing, as in Windows' own edit boxes, rather than typing its letter into the box.
class AccessKeysTypeNothing : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override {
        if (event->type() == QEvent::KeyPress) {
            const auto *key = static_cast<const QKeyEvent *>(event);
            const Qt::KeyboardModifiers modifiers = key->modifiers();
            if ((modifiers & Qt::AltModifier) && !(modifiers & Qt::ControlModifier) &&
                !key->text().isEmpty() && key->text().front().isPrint())
                return true;
        }
        return QObject::eventFilter(watched, event);
    }
};

QLineEdit *createTextBox(QWidget *parent, const Placement &place, int maxLength,
                         QObject *keyFilter) {
    auto *text = createPlaced<QLineEdit>(parent, place);
    text->setMaxLength(maxLength);
    text->installEventFilter(keyFilter);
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

// The shared texts and hexadecimal, in Qt's strings.
QString fromUtf8(const std::string &text) {
    return QString::fromStdString(text);
}

QString fromUtf16(const std::u16string &text) {
    return QString::fromStdU16String(text);
}

std::uint16_t hexOf(const QLineEdit *box) {
    const QString text = box->text();
    return HexToNumber(
        std::u16string_view(QStringView(text).utf16(), static_cast<std::size_t>(text.size())));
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
    auto *keyFilter = new AccessKeysTypeNothing(this);
    TxtPortAddr = createTextBox(this, txtPortAddrPlace, addressLength, keyFilter);
    TxtPortAddr1 = createTextBox(this, txtPortAddr1Place, addressLength, keyFilter);
    Label1 = createPlaced<QLabel>(this, label1Place);
    TxtPortByte = createTextBox(this, txtPortBytePlace, valueLength, keyFilter);
    TxtPortByte->setAlignment(Qt::AlignCenter);
    TxtPortByte1 = createTextBox(this, txtPortByte1Place, valueLength, keyFilter);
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
    closePortAccess();
}

void FrmTarnwick::load() {
    // From here on the library must be stopped on close, even if it fails to start.
    m_portAccessOpen = true;
    if (!startPortAccess()) {
        ReportAndClose(initializeFailedMessage, libraryReason());
        return;
    }
    // The first parallel port of the library that serves the ports, which need not be the
    // machine's; the boxes keep 378 and 379 when it does not say.
    if (const std::optional<std::uint16_t> base = firstParallelPort()) {
        TxtPortAddr->setText(fromUtf16(PortToHex(*base)));
        TxtPortAddr1->setText(fromUtf16(PortToHex(static_cast<std::uint16_t>(*base + 1))));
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
    closePortAccess();
    event->accept();
}

void FrmTarnwick::closePortAccess() {
    if (!m_portAccessOpen)
        return;
    m_portAccessOpen = false;
    stopPortAccess();
}

void FrmTarnwick::ReadPorts() {
    // Input queued before a close is still delivered after it, to the hidden window.
    if (m_closed)
        return;
    const RegisterRead read = readRegisters(hexOf(TxtPortAddr), hexOf(TxtPortAddr1));
    if (!read.ok) {
        ReportAndClose(readFailedMessage, read.reason);
        return;
    }
    TxtPortByte->setText(fromUtf16(NumberToHex(read.data)));
    TxtPortByte1->setText(fromUtf16(NumberToHex(read.status)));
    for (int bit = 0; bit < 8; ++bit)
        statusBoxes[bit]->setChecked((read.status & (1u << bit)) != 0);
}

void FrmTarnwick::WriteDataPort() {
    if (m_closed)
        return;
    std::array<bool, 8> boxes{};
    for (int bit = 0; bit < 8; ++bit)
        boxes[bit] = dataBoxes[bit]->isChecked();
    TxtPortByte->setText(fromUtf16(NumberToHex(composeDataByte(boxes))));

    // What is written is what the value box now shows.
    std::string reason;
    if (!writeDataByte(hexOf(TxtPortAddr), static_cast<std::uint8_t>(hexOf(TxtPortByte)), reason))
        ReportAndClose(writeFailedMessage, reason);
}

void FrmTarnwick::ReportAndClose(const char *message, const std::string &reason) {
    m_failed = true;
    reportFailure(this, QString::fromUtf8(message), fromUtf8(reason));
    close();
}
