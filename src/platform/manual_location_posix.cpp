#include "platform/manual_location.h"

#include <QCoreApplication>

namespace kalvet {

QString defaultManualPath()
{
    return QCoreApplication::applicationDirPath() + QStringLiteral("/Instruction.docx");
}

} // namespace kalvet
