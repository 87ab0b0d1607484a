#include "app/message_box.h"

#include <QApplication>
#include <QMessageBox>

namespace kalvet {

void showMessage(const QString& text, QWidget* parent)
{
    QMessageBox box(QMessageBox::NoIcon, QCoreApplication::applicationName(), text, QMessageBox::Ok,
                    parent ? parent : QApplication::activeWindow());
    box.setObjectName(QStringLiteral("MessageBox"));
    box.exec();
}

} // namespace kalvet
