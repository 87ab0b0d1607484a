#include "platform/manual_location.h"

namespace kalvet {

QString defaultManualPath()
{
    return QStringLiteral("d:\\MyPrograms\\Kalvet\\Instruction.docx");
}

} // namespace kalvet
