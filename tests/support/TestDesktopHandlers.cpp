// SPDX-License-Identifier: GPL-3.0-or-later
#include "TestDesktopHandlers.h"

#include <QByteArray>
#include <QtGlobal>

namespace {
// The folders listed in `variable`, or those taken when it is unset.
QByteArray folders(const char *variable, const QByteArray &unset)
{
    // A variable set to an empty text counts as unset too.
    return qEnvironmentVariableIsEmpty(variable) ? unset : qgetenv(variable);
}
} // namespace

void useTestDesktopHandlers()
{
    for (const char *desktop : { "XDG_CURRENT_DESKTOP", "DESKTOP_SESSION", "DESKTOP", "KDE_FULL_SESSION",
                                 "KDE_SESSION_VERSION", "GNOME_DESKTOP_SESSION_ID", "MATE_DESKTOP_SESSION_ID",
                                 "LXQT_SESSION_CONFIG" })
        qunsetenv(desktop);
    const QByteArray handlers = QUORVANTIS_TEST_DESKTOP_HANDLERS;
    // Setting the variable replaces the built-in default, so the default has to be spelled out:
    // with nothing set before, the result is the handlers' folder, then /etc/xdg. Earlier folders
    // win.
    qputenv("XDG_CONFIG_DIRS", handlers + ':' + folders("XDG_CONFIG_DIRS", "/etc/xdg"));
    qputenv("XDG_DATA_DIRS", folders("XDG_DATA_DIRS", "/usr/local/share:/usr/share") + ':' + handlers);
    qputenv("BROWSER", "false");
}
