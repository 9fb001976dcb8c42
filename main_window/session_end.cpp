/*
 * Dismisses visible dialogs as if cancelled, so that their exec() calls can return, then closes
 * the window.
 */
#include "session_end.h"

#include <QApplication>
#include <QDialog>
#include <QWidget>

void closeForSessionEnd(QWidget &window) {
    for (QWidget *shown : QApplication::topLevelWidgets())
        if (auto *dialog = qobject_cast<QDialog *>(shown); dialog && dialog->isVisible())
            dialog->reject();
    window.close();
}
