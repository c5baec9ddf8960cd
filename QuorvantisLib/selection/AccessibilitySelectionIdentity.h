// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

// Which text was selected where: the focused text element, its window, the document they show,
// the selected range in UTF-16 code units and the text it held. Two identities are equal when all
// six parts are; elements compare by `isSameElement`.
template<typename Element>
struct AccessibilitySelectionIdentity {
    Element element;
    Element window;
    QString documentIdentifier; // "document:" and the document's own identifier
    qsizetype rangeLocation = 0; // at least 0
    qsizetype rangeLength = 0; // at least 1
    QString selectedText;

    bool operator==(const AccessibilitySelectionIdentity &other) const
    {
        return element.isSameElement(other.element) && window.isSameElement(other.window)
               && documentIdentifier == other.documentIdentifier && rangeLocation == other.rangeLocation
               && rangeLength == other.rangeLength && selectedText == other.selectedText;
    }
};
