// SPDX-License-Identifier: GPL-3.0-or-later
#include "CanonicalEquivalence.h"

#include <QString>

// Compares the texts as they stand first, and decomposes both to Form D only when they differ.
bool canonicallyEqual(QStringView first, QStringView second)
{
    if (first == second)
        return true;
    return first.toString().normalized(QString::NormalizationForm_D)
        == second.toString().normalized(QString::NormalizationForm_D);
}
