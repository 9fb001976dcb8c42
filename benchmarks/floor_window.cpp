// The floor for start-up: the least a Qt Widgets program can do to show a window of Tarnwick's
// kind. One fixed-size window of the same size with as many plain widgets of each kind (16 check
// boxes, 4 line edits, 2 labels, 3 push buttons), placed by a simple rule, and nothing else: no
// style, font, icon, port library or signal.
#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QWidget>

namespace {

constexpr int rowHeight = 17;

template <typename Widget> void addRow(QWidget *window, int row, int column, const QString &text) {
    auto *widget = new Widget(text, window);
    widget->setGeometry(8 + column * 84, 8 + row * rowHeight, 76, rowHeight);
}

} // namespace

int main(int argc, char *argv[]) {
    QApplication app(argc, argv);
    QWidget window;
    window.setFixedSize(177, 281);
    for (int row = 0; row < 8; ++row) {
        addRow<QCheckBox>(&window, row, 0, QStringLiteral("Box %1").arg(row));
        addRow<QCheckBox>(&window, row, 1, QStringLiteral("Box %1").arg(row + 8));
    }
    addRow<QLineEdit>(&window, 8, 0, QStringLiteral("378"));
    addRow<QLineEdit>(&window, 8, 1, QStringLiteral("379"));
    addRow<QLabel>(&window, 9, 0, QStringLiteral("A label"));
    addRow<QLineEdit>(&window, 10, 0, QString());
    addRow<QLineEdit>(&window, 10, 1, QString());
    addRow<QLabel>(&window, 11, 0, QStringLiteral("Another"));
    addRow<QPushButton>(&window, 12, 0, QStringLiteral("&One"));
    addRow<QPushButton>(&window, 13, 0, QStringLiteral("&Two"));
    addRow<QPushButton>(&window, 13, 1, QStringLiteral("T&hree"));
    window.show();
    return QApplication::exec();
}
