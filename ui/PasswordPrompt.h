#pragma once
// The question for the password of an encrypted file.

#include <QString>

class QWidget;

namespace Lp {

// Asks, in a modal dialog over parent, for the password that opens fileName;
// retry says the last one was wrong. False when the user cancels. The typed
// text is shown as dots and kept nowhere but in password.
bool askPassword(QWidget* parent, const QString& fileName, bool retry, QString& password);

} // namespace Lp
