/*
 * Turns the application's request for a message box into a Qt box and the pressed button back into
 * the application's own result code. The application reaches it through a function pointer, which
 * InstallAppMessageBox sets.
 */
#include "mainwnd/AppMessageBox.h"

#include <QMessageBox>
#include <QString>

namespace {

QMessageBox::Icon IconOf(CNorvelApp::BoxIcon icon)
{
    switch (icon) {
    case CNorvelApp::BoxIcon::Error:
        return QMessageBox::Critical;
    case CNorvelApp::BoxIcon::Warning:
        return QMessageBox::Warning;
    case CNorvelApp::BoxIcon::Information:
        return QMessageBox::Information;
    case CNorvelApp::BoxIcon::Question:
        return QMessageBox::Question;
    // None leaves the switch and shares the NoIcon result with a value outside the enumeration.
    case CNorvelApp::BoxIcon::None:
        break;
    }
    return QMessageBox::NoIcon;
}

}  // namespace

int ShowAppMessageBox(const std::string& text, const std::string& caption,
                      CNorvelApp::BoxButtons buttons, CNorvelApp::BoxIcon icon)
{
    const bool withCancel = buttons == CNorvelApp::BoxButtons::OkCancel;
    QMessageBox box(IconOf(icon), QString::fromStdString(caption), QString::fromStdString(text),
                    withCancel ? QMessageBox::Ok | QMessageBox::Cancel : QMessageBox::Ok);
    box.setDefaultButton(QMessageBox::Ok);
    // The texts are the system's own, shown as they stand.
    box.setTextFormat(Qt::PlainText);
    const int pressed = box.exec();
    // With OK alone the result of exec() is not looked at, so closing the box gives BOX_OK too.
    if (!withCancel)
        return CNorvelApp::BOX_OK;
    return pressed == QMessageBox::Ok ? CNorvelApp::BOX_OK : CNorvelApp::BOX_CANCEL;
}

void InstallAppMessageBox(CNorvelApp& app)
{
    app.messageBoxHook = &ShowAppMessageBox;
}
