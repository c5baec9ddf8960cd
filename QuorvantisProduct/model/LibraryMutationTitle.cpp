// SPDX-License-Identifier: GPL-3.0-or-later
#include "LibraryMutationTitle.h"

#include "LibraryMutationRequestError.h"

#include <QuorvantisFoundation/WhiteSpace.h>

namespace {
constexpr qsizetype kLongestTitle = 200; // UTF-16 code units

// The 25 code points a title loses at its ends.
bool isTitleWhiteSpace(char32_t codePoint)
{
    return codePoint == 0xFEFF || (codePoint != 0x0085 && isUnicodeWhiteSpace(codePoint));
}
}

namespace LibraryMutationTitle {

QString validated(const QString &proposed)
{
    QString title = trimmedOf(proposed, isTitleWhiteSpace);
    if (title.isEmpty() || title.size() > kLongestTitle)
        throw LibraryMutationRequestError(LibraryMutationRequestError::Kind::invalidTitle);
    return title;
}

}
