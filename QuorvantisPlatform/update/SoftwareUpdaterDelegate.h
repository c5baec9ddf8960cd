// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "UpdateItem.h"
#include "UpdateUserDriver.h"
#include "UpdaterError.h"

#include <QSet>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

// What the updater asks and tells during an update cycle, in the order of the members. The
// questions that may refuse answer nothing for yes and the reason for no. Main thread only.
class SoftwareUpdaterDelegate {
public:
    virtual ~SoftwareUpdaterDelegate() = default;

    // The feed to read, as an absolute URL text.
    virtual QString feedURLString() = 0;
    // The channels besides the default one whose items may be offered.
    virtual QSet<QString> allowedChannels() = 0;
    // The system-profile keys that may be sent (the updater sends none at all).
    virtual QStringList allowedSystemProfileKeys() = 0;
    virtual std::optional<UpdaterError> mayPerformUpdateCheck() = 0;
    virtual std::optional<UpdaterError> shouldProceedWithUpdate(const UpdateItem &item) = 0;
    virtual void didFindValidUpdate(const UpdateItem &item) = 0;
    virtual void didNotFindUpdate() = 0;
    virtual void userDidMakeChoice(UpdateChoice choice, const UpdateItem &item) = 0;
    // Answering true holds the relaunch back until `install` is called.
    virtual bool shouldPostponeRelaunch(const UpdateItem &item, std::function<void()> install) = 0;
    virtual void didFinishUpdateCycle(const std::optional<UpdaterError> &error) = 0;
};
