// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

#include <optional>

class QWidget;

// Asks the user for an application's desktop entry file, modally over `parent`.
class ApplicationChooser {
public:
    virtual ~ApplicationChooser() = default;

    // The chosen file; none when the user cancels. `parent` may be gone when it returns.
    virtual std::optional<QString> chooseApplication(QWidget &parent) = 0;
};
