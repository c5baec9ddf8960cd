// SPDX-License-Identifier: GPL-3.0-or-later
#include "NativeMachineIdentity.h"

#include <QSysInfo>

#include <array>
#include <unistd.h>

// Picks a name for this computer: the environment's identifier first, then the host name passed
// in, then the system's own. The identifier is trimmed before the test, so one made only of blanks
// counts as unset and falls through.
QString NativeMachineIdentity::current(const QProcessEnvironment &environment,
                                       const std::optional<QString> &hostName)
{
    const QString explicitIdentity = environment.value(QStringLiteral("TAVRO_MACHINE_ID")).trimmed();
    if (!explicitIdentity.isEmpty())
        return explicitIdentity;
    return (hostName ? *hostName : posixHostName()).trimmed();
}

QString NativeMachineIdentity::posixHostName()
{
    std::array<char, 256> buffer{};
    if (::gethostname(buffer.data(), buffer.size()) != 0)
        return QSysInfo::machineHostName();
    // A name that filled the buffer is not terminated.
    buffer.back() = '\0';
    return QString::fromUtf8(buffer.data());
}
