// SPDX-License-Identifier: GPL-3.0-or-later
#include "HoldKeyEventSource.h"

#include "linux/XInput2HoldKeyEventSource.h"

#include <QCoreApplication>

// Lists the ways to observe the hold key, here a single XInput2 one, and gives keys their display
// names. Building the list opens nothing: the candidate keeps its own copy of the key name and
// creates a source only when its function is called with a handler.
std::vector<HoldKeyEventSourceCandidate> systemHoldKeyEventSourceCandidates(const QString &holdKeyName)
{
    return {{QStringLiteral("xinput2-raw/root"), [holdKeyName](HoldKeyEventSource::Handler handler) {
                 return std::unique_ptr<HoldKeyEventSource>(
                     XInput2HoldKeyEventSource::create(holdKeyName, std::move(handler)));
             }}};
}

QString holdKeyDisplayName(QStringView keyName)
{
    // QT_TRANSLATE_NOOP only marks the texts for translation, so the table can be constexpr; the
    // actual translation happens at each lookup, in the language then installed.
    static constexpr struct {
        QLatin1StringView keyName;
        const char *displayName;
    } plainerNames[] = {
        {QLatin1StringView("Control_L"), QT_TRANSLATE_NOOP("HoldKey", "Left Ctrl")},
        {QLatin1StringView("Control_R"), QT_TRANSLATE_NOOP("HoldKey", "Right Ctrl")},
        {QLatin1StringView("Shift_L"), QT_TRANSLATE_NOOP("HoldKey", "Left Shift")},
        {QLatin1StringView("Shift_R"), QT_TRANSLATE_NOOP("HoldKey", "Right Shift")},
        {QLatin1StringView("Alt_L"), QT_TRANSLATE_NOOP("HoldKey", "Left Alt")},
        {QLatin1StringView("Alt_R"), QT_TRANSLATE_NOOP("HoldKey", "Right Alt")},
        {QLatin1StringView("ISO_Level3_Shift"), QT_TRANSLATE_NOOP("HoldKey", "AltGr")},
        {QLatin1StringView("Super_L"), QT_TRANSLATE_NOOP("HoldKey", "Left Super")},
        {QLatin1StringView("Super_R"), QT_TRANSLATE_NOOP("HoldKey", "Right Super")},
    };
    for (const auto &name : plainerNames) {
        // The match is exact, including case.
        if (keyName == name.keyName)
            return QCoreApplication::translate("HoldKey", name.displayName);
    }
    return keyName.toString();
}
