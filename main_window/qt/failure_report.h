// How the program reports a failure that ends it: on standard error, then in a modal box that
// waits for OK.
#pragma once

#include <QString>

class QWidget;

// message is what failed, the box's text; reason, shown below it, what the library or the
// system said and what to do about it, and may be empty. Both are shown as they stand, never
// read as markup.
void reportFailure(QWidget *parent, const QString &message, const QString &reason);
