// SPDX-License-Identifier: GPL-3.0-or-later
#include "ProductPage.h"

// Builds page values, leaving the transcript case to transcriptOf(), which sets the entry id along
// with it.
ProductPage::ProductPage(Case value)
    : m_case(value)
{
    Q_ASSERT(value != transcript);
}

ProductPage ProductPage::transcriptOf(QString recordingId)
{
    // `recorder` is only a start value, because the constructor asserts against `transcript`.
    ProductPage page(recorder);
    page.m_case = transcript;
    page.m_recordingId = std::move(recordingId);
    return page;
}
