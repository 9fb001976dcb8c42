// The window under the user's colour scheme, measured on the pixels it draws: the labels' text
// stands out from its background at 4.5 to 1 or more, black wherever black reads so and else the
// scheme's own text colour, and every check box, text box and button shows its outline, also on
// a dark, a mid-tone or a black high-contrast scheme, and when the scheme changes while the
// window is open.
#include "frm_tarnwick.h"
#include "port_double.h"
#include "window_fixture.h"

#include <QApplication>
#include <QCheckBox>
#include <QHash>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStyle>
#include <QStyleOption>
#include <QTest>

#include <algorithm>
#include <cmath>
#include <memory>

namespace {

// WCAG's contrast ratio of two colours, 1 to 21.
double contrast(QRgb a, QRgb b) {
    const auto luminance = [](QRgb rgb) {
        const auto linear = [](int channel) {
            const double c = channel / 255.0;
            return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
        };
        return 0.2126 * linear(qRed(rgb)) + 0.7152 * linear(qGreen(rgb)) +
               0.0722 * linear(qBlue(rgb));
    };
    const double la = luminance(a), lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// The colour most pixels of the area have: what the control stands on.
QRgb background(const QImage &image, const QRect &area) {
    QHash<QRgb, int> counts;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            ++counts[image.pixel(x, y) | 0xFF000000u];
    return std::max_element(counts.cbegin(), counts.cend()).key();
}

// The pixel of the area that stands out most from the colour behind: in a label, the colour of
// its text, or nearly.
QRgb mostContrasting(const QImage &image, const QRect &area, QRgb behind) {
    QRgb most = behind;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            if (contrast(image.pixel(x, y), behind) > contrast(most, behind))
                most = image.pixel(x, y);
    return most;
}

// The most any pixel of the area stands out from the colour behind.
double mostContrast(const QImage &image, const QRect &area, QRgb behind) {
    return contrast(mostContrasting(image, area, behind), behind);
}

// One scheme's colours, in every group; disabled text in its own colour.
QPalette scheme(QColor window, QColor text, QColor base, QColor button, QColor disabledText,
                QColor highlight) {
    QPalette palette(text, button, button.lighter(150), button.darker(200), button.darker(150),
                     text, text, base, window);
    palette.setColor(QPalette::ButtonText, text);
    palette.setColor(QPalette::Highlight, highlight);
    palette.setColor(QPalette::HighlightedText, window);
    for (QPalette::ColorRole role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        palette.setColor(QPalette::Disabled, role, disabledText);
    palette.setColor(QPalette::Disabled, QPalette::Base, window);
    return palette;
}

} // namespace

Q_DECLARE_METATYPE(QPalette)

class TestColourSchemes : public QObject {
    Q_OBJECT

    std::unique_ptr<FrmTarnwick> window;
    std::unique_ptr<MessageBoxAnswerer> answerer;

    // Where a child's rectangle lies in the window.
    QRect inWindow(const QWidget *child, const QRect &rect) const {
        return QRect(child->mapTo(window.get(), rect.topLeft()), rect.size());
    }

private slots:
    void init() {
        PortDouble::reset();
        answerer = std::make_unique<MessageBoxAnswerer>();
    }
    void cleanup() {
        window.reset();
        answerer.reset();
    }

    void schemes_data() {
        QTest::addColumn<QPalette>("colours");
        QTest::addColumn<bool>("changedWhileOpen");
        QTest::addColumn<double>("leastOutlineContrast");
        QTest::addColumn<QColor>("labelText"); // black wherever black reads
        // Fusion's own light look is left as it is, outlines at its own contrast of about 2.
        setUpApplication();
        const QPalette light = QApplication::style()->standardPalette();
        const QPalette dark =
            scheme(QColor(53, 53, 53), QColor(230, 230, 230), QColor(35, 35, 35),
                   QColor(53, 53, 53), QColor(150, 150, 150), QColor(42, 130, 218));
        const QPalette highContrastBlack = scheme(Qt::black, Qt::white, Qt::black, Qt::black,
                                                  QColor(63, 242, 63), QColor(26, 235, 255));
        const QPalette highContrastWhite = scheme(Qt::white, Qt::black, Qt::white, Qt::white,
                                                  QColor(96, 0, 0), QColor(55, 0, 110));
        // A mid-tone grey, on which black reads at 3.3 to 1, enough for the edges of
        // controls but below the least for text, and white at 6.4. Its highlight is yellow:
        // Fusion draws the focused text box's outline from the highlight, darkened, and a
        // blue one would leave it at 2 to 1 on this grey.
        const QPalette midTone =
            scheme(QColor(95, 95, 95), Qt::white, QColor(75, 75, 75), QColor(95, 95, 95),
                   QColor(190, 190, 190), QColor(255, 200, 0));
        const QColor black(Qt::black), white(Qt::white);
        // Outlines on a dark scheme: 3 to 1, WCAG's least for the edges of controls.
        QTest::newRow("light") << light << false << 1.5 << black;
        QTest::newRow("dark") << dark << false << 3.0 << QColor(230, 230, 230);
        QTest::newRow("high-contrast black") << highContrastBlack << false << 3.0 << white;
        QTest::newRow("high-contrast white") << highContrastWhite << false << 1.5 << black;
        QTest::newRow("mid-tone") << midTone << false << 3.0 << white;
        QTest::newRow("dark, once open") << dark << true << 3.0 << QColor(230, 230, 230);
        QTest::newRow("high-contrast black, once open")
            << highContrastBlack << true << 3.0 << white;
        QTest::newRow("light again, after black") << light << true << 1.5 << black;
    }
    void schemes() {
        QFETCH(QPalette, colours);
        QFETCH(bool, changedWhileOpen);
        QFETCH(double, leastOutlineContrast);
        QFETCH(QColor, labelText);
        if (changedWhileOpen) {
            // Open under another scheme first: the light one, or black before light again.
            QApplication::setPalette(
                colours.color(QPalette::Window).lightness() < 128
                    ? QApplication::style()->standardPalette()
                    : scheme(Qt::black, Qt::white, Qt::black, Qt::black, Qt::green, Qt::cyan));
        } else {
            QApplication::setPalette(colours);
        }
        window = std::make_unique<FrmTarnwick>();
        QVERIFY(startWindow(*window));
        if (changedWhileOpen) {
            QApplication::setPalette(colours);
            // Qt hands the new scheme to the open windows through their event queues.
            QTRY_COMPARE(window->palette().color(QPalette::Window),
                         colours.color(QPalette::Window));
        }
        const QImage shown = window->grab().toImage();
        QCOMPARE(shown.size(), window->size());

        for (QLabel *label : window->findChildren<QLabel *>()) {
            const QRect area = inWindow(label, label->rect());
            const QRgb behind = background(shown, area);
            const QColor drawn = mostContrasting(shown, area, behind);
            const double text = contrast(drawn.rgb(), behind);
            QVERIFY2(
                text >= 4.5,
                qPrintable(
                    QString("%1's text: %2 to 1").arg(label->objectName()).arg(text, 0, 'f', 2)));
            // Smoothed edges, even at the strokes' middle, leave the text a little off its
            // colour.
            const bool near = std::abs(drawn.red() - labelText.red()) <= 40 &&
                              std::abs(drawn.green() - labelText.green()) <= 40 &&
                              std::abs(drawn.blue() - labelText.blue()) <= 40;
            QVERIFY2(near,
                     qPrintable(QString("%1's text is %2, not %3")
                                    .arg(label->objectName(), drawn.name(), labelText.name())));
        }
        QStyle *style = window->style();
        for (QCheckBox *box : window->findChildren<QCheckBox *>()) {
            QStyleOptionButton option;
            option.initFrom(box);
            const QRect indicator =
                inWindow(box, style->subElementRect(QStyle::SE_CheckBoxIndicator, &option, box));
            const QRgb behind = background(shown, inWindow(box, box->rect()));
            const double outline = mostContrast(shown, indicator, behind);
            QVERIFY2(
                outline >= leastOutlineContrast,
                qPrintable(
                    QString("%1's box: %2 to 1").arg(box->objectName()).arg(outline, 0, 'f', 2)));
        }
        // Each side of a text box's or a button's frame: its outer two rows or columns of
        // pixels, less the rounded corners.
        QList<QWidget *> framed;
        for (QLineEdit *box : window->findChildren<QLineEdit *>())
            framed << box;
        for (QPushButton *button : window->findChildren<QPushButton *>())
            if (button->isVisible())
                framed << button;
        for (QWidget *control : framed) {
            const QRect area = inWindow(control, control->rect());
            // What the row of pixels just above it mostly shows.
            const QRgb behind =
                background(shown, QRect(area.left(), area.top() - 1, area.width(), 1));
            const QRect sides[] = {QRect(area.left() + 3, area.top(), area.width() - 6, 2),
                                   QRect(area.left() + 3, area.bottom() - 1, area.width() - 6, 2),
                                   QRect(area.left(), area.top() + 3, 2, area.height() - 6),
                                   QRect(area.right() - 1, area.top() + 3, 2, area.height() - 6)};
            for (const QRect &side : sides) {
                const double outline = mostContrast(shown, side, behind);
                QVERIFY2(outline >= leastOutlineContrast,
                         qPrintable(QString("%1's frame at %2,%3: %4 to 1")
                                        .arg(control->objectName())
                                        .arg(side.x())
                                        .arg(side.y())
                                        .arg(outline, 0, 'f', 2)));
            }
        }
        QVERIFY(answerer->seen.isEmpty());
    }
};

QTEST_MAIN(TestColourSchemes)
#include "tst_colour_schemes.moc"
