// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QuorvantisPlatform/WindowTitles.h>

#include <map>

// Window titles set up by the test, per process. Counts lookups.
class FakeWindowTitles final : public WindowTitles {
public:
    std::map<qint32, QString> titles;
    mutable int lookups = 0;

    std::optional<QString> activeWindowTitle(qint32 pid) const override
    {
        ++lookups;
        const auto title = titles.find(pid);
        return title == titles.end() ? std::nullopt : std::optional(title->second);
    }
};
