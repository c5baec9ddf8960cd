// SPDX-License-Identifier: GPL-3.0-or-later
#include "ProductSession.h"

// Placeholders of the tracked Library operations until they are built: nothing runs that they
// could end.
void ProductSession::refresh()
{
}

void ProductSession::invalidateLibraryRefresh()
{
}

void ProductSession::invalidateLibraryMutation()
{
}

void ProductSession::invalidateTranscriptionRetry()
{
}
