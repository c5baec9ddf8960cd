// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QuorvantisLib/selection/AccessibilitySelectionToken.h>

#include <tests/support/FakeDesktop.h>

// The editor's field of the fake desktop with `selected` selected at its start, in a window of
// a document, as the accessibility bus would show it.
inline AccessibleSelectionContext editorFieldSelection(const QString &selected)
{
    const auto element = [](const QString &path) { return AccessibleElement{QStringLiteral(":1.4"), path, nullptr}; };
    return {.element = element(kField),
            .window = element(QStringLiteral("/window")),
            .elementDocument = QStringLiteral("file:///letter.txt"),
            .selection = AccessibleTextRange{0, selected.size()},
            .selectedText = selected};
}

// The token a start would have captured of that selection.
inline std::shared_ptr<const AccessibilitySelectionToken> editorFieldSelectionToken(const QString &selected)
{
    return std::make_shared<const AccessibilitySelectionToken>(
        *AccessibilitySelectionToken::identityOf(editorFieldSelection(selected)));
}
