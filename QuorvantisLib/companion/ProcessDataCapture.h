// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>

#include <mutex>

// The bytes one output stream of a child process delivered, in arrival order, and whether the
// thread that reads them has ended; both read and written under `lock`.
struct ProcessDataCapture {
    std::mutex lock;
    QByteArray storage;
    bool finished = false;
};
