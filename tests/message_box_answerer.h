// Answers every modal message box with a click on OK, and remembers what each one showed.
#pragma once

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QTest>
#include <QTimer>

struct SeenMessageBox {
    QString title;
    QString text;
    QMessageBox::Icon icon;
    QMessageBox::StandardButtons buttons;
    // False also when the box has no parent at all.
    bool parentVisible;
};

class MessageBoxAnswerer : public QObject {
public:
    MessageBoxAnswerer() {
        connect(&m_timer, &QTimer::timeout, this, &MessageBoxAnswerer::answer);
        // A modal box opened with exec() blocks its caller but runs an event loop, so this
        // repeating timer still fires and can answer it.
        m_timer.start(5);
    }

    QList<SeenMessageBox> seen;

private:
    void answer() {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        // Null when no modal widget is active or it is another kind; the next tick looks again.
        if (!box || !box->isVisible())
            return;
        const QWidget *parent = box->parentWidget();
        // Recorded before the click, which closes the box.
        seen.append({box->windowTitle(), box->text(), box->icon(), box->standardButtons(),
                     parent && parent->isVisible()});
        QTest::mouseClick(box->button(QMessageBox::Ok), Qt::LeftButton);
    }

    QTimer m_timer;
};
