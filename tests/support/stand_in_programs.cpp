#include "stand_in_programs.h"

#include "base/utf8_path.h"

#include <QCoreApplication>

#include <fstream>

namespace kalvet::test {

QString helperProgram(const QString& name)
{
    return QCoreApplication::applicationDirPath() + QStringLiteral("/helpers/") + name
        + QStringLiteral(KALVET_EXECUTABLE_SUFFIX);
}

UpdaterStandIn::UpdaterStandIn(std::string dir) : m_dir(std::move(dir)) {}

UpdaterStandIn::~UpdaterStandIn()
{
    for (const ProcessId pid : runs())
        endIfRun(pid);
}

std::vector<ProcessId> UpdaterStandIn::runs() const
{
    std::vector<ProcessId> pids;
    std::ifstream in(pathFromUtf8(m_dir) / "updater-runs.txt");
    for (ProcessId pid; in >> pid;)
        pids.push_back(pid);
    return pids;
}

} // namespace kalvet::test
