// What the window tests share: starting the window as the program does, and a user who answers
// every message box.
#pragma once

#include "frm_tarnwick.h"
#include "start_up.h"

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QMessageBox>
#include <QTest>
#include <QTimer>

#include <functional>

struct SeenMessageBox {
    QString title;
    QString text;
    QString informativeText;
    QStringList plainTexts; // what its labels show as plain text, never read as markup
    QMessageBox::Icon icon;
    QMessageBox::StandardButtons buttons;
    bool parentVisible;
};

// Answers every modal message box with a click on OK, and remembers what each one showed.
class MessageBoxAnswerer : public QObject {
public:
    MessageBoxAnswerer() {
        connect(&m_timer, &QTimer::timeout, this, &MessageBoxAnswerer::answer);
        m_timer.start(5);
    }

    QList<SeenMessageBox> seen;
    // Called while each box is up, before OK is clicked: what the window shows under it.
    std::function<void()> whileUp;

private:
    void answer() {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        if (!box || !box->isVisible())
            return;
        const QWidget *parent = box->parentWidget();
        QStringList plain;
        for (const QLabel *label : box->findChildren<QLabel *>())
            if (label->textFormat() == Qt::PlainText)
                plain.append(label->text());
        seen.append({box->windowTitle(), box->text(), box->informativeText(), plain, box->icon(),
                     box->standardButtons(), parent && parent->isVisible()});
        if (whileUp)
            whileUp();
        QTest::mouseClick(box->button(QMessageBox::Ok), Qt::LeftButton);
    }

    QTimer m_timer;
};

// Starts the window as the program does. True when it is up and exposed.
inline bool startWindow(FrmTarnwick &window) {
    setUpApplication();
    return loadAndShow(window) && QTest::qWaitForWindowExposed(&window);
}
