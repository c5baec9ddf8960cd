// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

#include <optional>

class QWidget;

// Asks the user for one existing file, modally over `parent`.
class FileChooser {
public:
    virtual ~FileChooser() = default;

    // The chosen file's path; none when the user cancels. `parent` may be gone when it returns.
    virtual std::optional<QString> chooseFile(QWidget &parent, const QString &title) = 0;
};
