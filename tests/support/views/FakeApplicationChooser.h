// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QuorvantisViews/settings/ApplicationChooser.h>

// An application chooser that answers what the test set (none: cancelled) and counts the asks.
class FakeApplicationChooser final : public ApplicationChooser {
public:
    std::optional<QString> answer;
    int asked = 0;

    std::optional<QString> chooseApplication(QWidget &) override
    {
        ++asked;
        return answer;
    }
};
