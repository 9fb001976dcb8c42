#include "failure_report.h"

#include "standard_error.h"

#include <QLabel>
#include <QMessageBox>

void reportFailure(QWidget *parent, const QString &message, const QString &reason) {
    // Standard error too, for whoever started the program from a terminal or a script.
    writeToStandardError(
        (reason.isEmpty() ? message : message + u'\n' + reason).toUtf8().toStdString());

    QMessageBox box(QMessageBox::Critical, QStringLiteral("Tarnwick"), message, QMessageBox::Ok,
                    parent);
    if (!reason.isEmpty())
        box.setInformativeText(reason);
    // The box's own text format reaches its message only, not the reason below it: every label
    // is set.
    for (QLabel *label : box.findChildren<QLabel *>())
        label->setTextFormat(Qt::PlainText);
    box.exec();
}
