// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

// Runs the openssl tool in `folder` with `arguments`; throws std::runtime_error with its output
// when it fails.
void runOpenssl(const QString &folder, const QStringList &arguments);

// The whole file at `path`; throws std::runtime_error when it cannot be read.
QByteArray fileContents(const QString &path);
