// SPDX-License-Identifier: GPL-3.0-or-later
#include "XdgDesktopSettingsOpener.h"

#include <QProcess>
#include <QStandardPaths>

#include <algorithm>

namespace {
using Candidate = XdgDesktopSettingsOpener::Candidate;

// The programs for each page in their default order. A page without an entry for some desktop
// still lists the programs of others, and open() tries those as well when they are installed.
std::vector<Candidate> knownPrograms(DesktopSettingsOpener::Page page)
{
    const QString gnome = QStringLiteral("GNOME");
    const QString kde = QStringLiteral("KDE");
    const QString gnomeSettings = QStringLiteral("gnome-control-center");
    const QString kdeSettings = QStringLiteral("systemsettings");
    switch (page) {
    case DesktopSettingsOpener::Page::sound:
        return {
            { gnome, gnomeSettings, { QStringLiteral("sound") } },
            { kde, kdeSettings, { QStringLiteral("kcm_pulseaudio") } },
            { QString(), QStringLiteral("pavucontrol"), {} },
        };
    case DesktopSettingsOpener::Page::microphonePrivacy:
        return { { gnome, gnomeSettings, { QStringLiteral("microphone") } } };
    case DesktopSettingsOpener::Page::startupApplications:
        return { { kde, kdeSettings, { QStringLiteral("kcm_autostart") } } };
    }
    return {};
}
}

XdgDesktopSettingsOpener::XdgDesktopSettingsOpener(QString currentDesktop)
    : m_currentDesktops(currentDesktop.split(QLatin1Char(':'), Qt::SkipEmptyParts))
{
}

std::vector<Candidate> XdgDesktopSettingsOpener::candidates(Page page) const
{
    std::vector<Candidate> programs = knownPrograms(page);
    // An entry without a desktop does not count as the current one's, so pavucontrol stays behind
    // a matching settings program.
    const auto ofThisDesktop = [this](const Candidate &candidate) {
        return !candidate.desktop.isEmpty() && m_currentDesktops.contains(candidate.desktop, Qt::CaseInsensitive);
    };
    // Stable, so that the default order holds within both groups: for sound, "KDE" gives
    // systemsettings, gnome-control-center, pavucontrol, and an unknown desktop leaves the list as
    // it is.
    std::stable_partition(programs.begin(), programs.end(), ofThisDesktop);
    return programs;
}

bool XdgDesktopSettingsOpener::open(Page page)
{
    for (const Candidate &candidate : candidates(page)) {
        const QString executable = QStandardPaths::findExecutable(candidate.program);
        // True means that the process started, not that it showed the page; a program that fails
        // to start passes the turn to the next.
        if (!executable.isEmpty() && QProcess::startDetached(executable, candidate.arguments))
            return true;
    }
    return false;
}
