// The floor for start-up: the least a Qt Widgets program can do to show a window like
// Tarnwick's. One fixed-size window with the same 25 plain widgets at the same places, and
// nothing else: no style, font, icon, port library or signal.
#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QWidget>

namespace {

struct Place {
    const char *text;
    int left, top, width, height; // pixels
};

// Tarnwick's controls, in pixels (its twips divided by 15).
constexpr Place checkBoxes[16] = {
    {"P02: D0", 8, 8, 57, 17},   {"P03: D1", 8, 24, 57, 17},  {"P04: D2", 8, 40, 57, 17},
    {"P05: D3", 8, 56, 57, 17},  {"P06: D4", 8, 72, 57, 17},  {"P07: D5", 8, 88, 57, 17},
    {"P08: D6", 8, 104, 57, 17}, {"P09: D7", 8, 120, 57, 17}, {"NC", 80, 8, 73, 17},
    {"NC", 80, 24, 73, 17},      {"IRQ", 80, 40, 73, 17},     {"ERROR", 80, 56, 73, 17},
    {"SLCT", 80, 72, 73, 17},    {"POUT", 80, 88, 73, 17},    {"ACK", 80, 104, 73, 17},
    {"BUSY", 80, 120, 73, 17},
};
constexpr Place lineEdits[4] = {
    {"378", 16, 144, 40, 19},
    {"379", 112, 144, 40, 19},
    {"", 16, 184, 41, 19},
    {"", 112, 184, 41, 19},
};
constexpr Place labels[2] = {
    {"Please enter port address (hex):", 0, 168, 153, 17},
    {"Value (hex):", 0, 208, 57, 17},
};
constexpr Place buttons[3] = {
    {"&Quit", 96, 208, 65, 25},
    {"&Read", 16, 232, 57, 25},
    {"&Write", 96, 232, 65, 25},
};

template <typename Widget, std::size_t count>
void create(QWidget *window, const Place (&places)[count]) {
    for (const Place &place : places) {
        auto *widget = new Widget(QString::fromLatin1(place.text), window);
        widget->setGeometry(place.left, place.top, place.width, place.height);
    }
}

} // namespace

int main(int argc, char *argv[]) {
    QApplication app(argc, argv);
    QWidget window;
    window.setFixedSize(177, 281);
    create<QCheckBox>(&window, checkBoxes);
    create<QLineEdit>(&window, lineEdits);
    create<QLabel>(&window, labels);
    create<QPushButton>(&window, buttons);
    window.show();
    return QApplication::exec();
}
