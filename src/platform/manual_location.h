#pragma once

#include <QString>

namespace kalvet {

/// Where the user manual is looked for when the settings name no other file: on Windows the
/// institution's installation folder "d:\MyPrograms\Kalvet\Instruction.docx", elsewhere
/// "Instruction.docx" beside the program.
QString defaultManualPath();

} // namespace kalvet
