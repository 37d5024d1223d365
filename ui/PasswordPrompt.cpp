/*
 * Asks for a file's password in a modal dialog whose wording depends on whether this is a retry.
 */
#include "ui/PasswordPrompt.h"

#include <QInputDialog>
#include <QLineEdit>

namespace Lp {

bool askPassword(QWidget* parent, const QString& fileName, bool retry, QString& password)
{
    QInputDialog dialog(parent);
    dialog.setWindowTitle(QStringLiteral("需要密码"));
    dialog.setLabelText(retry ? QStringLiteral("密码不对，请再输一次「%1」的密码：").arg(fileName)
                              : QStringLiteral("「%1」加了密码，请输入打开它的密码：").arg(fileName));
    dialog.setTextEchoMode(QLineEdit::Password);
    dialog.setOkButtonText(QStringLiteral("打开"));
    dialog.setCancelButtonText(QStringLiteral("取消"));
    // Hints to the input method not to store the typed text or suggest words from it.
    dialog.setInputMethodHints(Qt::ImhSensitiveData | Qt::ImhNoPredictiveText);
    if (dialog.exec() != QDialog::Accepted)
        return false;
    // Written only on acceptance; after a cancel the caller's string is unchanged.
    password = dialog.textValue();
    dialog.setTextValue(QString());
    return true;
}

} // namespace Lp
