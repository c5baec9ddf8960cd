// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QProcessEnvironment>
#include <QString>

#include <optional>

// A name for this computer: an explicit identifier from the environment ("TAVRO_MACHINE_ID"),
// else the host name. Stateless.
namespace NativeMachineIdentity {

// The host name is looked up only when none is passed; an empty one passed in is used as it is.
// The result is trimmed and may be empty.
QString current(const QProcessEnvironment &environment,
                const std::optional<QString> &hostName = std::nullopt);

QString posixHostName();

}
