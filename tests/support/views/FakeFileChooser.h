// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QuorvantisViews/settings/FileChooser.h>

#include <QStringList>

// A file chooser that answers what the test set (none: dismissed) and keeps the titles it was asked with.
class FakeFileChooser final : public FileChooser {
public:
    std::optional<QString> answer;
    QStringList titles;

    std::optional<QString> chooseFile(QWidget &, const QString &title) override
    {
        titles.append(title);
        return answer;
    }
};
