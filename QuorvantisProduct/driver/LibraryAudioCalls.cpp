// SPDX-License-Identifier: GPL-3.0-or-later
#include "LibraryAudioCalls.h"

namespace library_audio_calls {

// Builds the error for an audio call that ran out of time, and creates the calls' pool on first
// use.
ProductError notAnswering()
{
    return ProductError(QStringLiteral("The Library's disk is not answering. Try again once it answers."));
}

BlockingPool &pool()
{
    static auto *pool = new BlockingPool(QStringLiteral("quorvantis.library-audio"), 1);
    return *pool;
}

}
