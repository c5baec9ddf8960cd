// SPDX-License-Identifier: GPL-3.0-or-later
// A keyring of a test's own: the test runs again in a copy of its program under a session bus and
// Secret Service of that copy's alone, which the test may lock without disturbing the shared one.
#pragma once

#include <QString>
#include <QStringList>

namespace private_keyring {

// Whether this process is the copy that `runCurrentTestInPrivateKeyring` started with `marker`.
bool inside(const char *marker);

// Runs the current test in a copy of this program under a private session bus and keyring, whose
// login collection is created and unlocked with `password`, and expects the test to pass there.
void runCurrentTestInPrivateKeyring(const char *marker, const QString &password);

// Locks the login collection, as `secret-tool lock` or a screen locker would.
void lockLoginCollection();

// The object paths of the prompts the keyring has open.
QStringList openPrompts();

// The process that serves the Secret Service on this bus; 0 when none does.
qint64 keyringProcess();

// Whether the keyring's login collection is on the bus.
bool servesLoginCollection();

// Unlocks the login collection with its password, as the login manager does, without a prompt.
void unlockLoginCollection(const QString &password);

// The X windows of this keyring's prompter that show its unlock prompt ("Unlock Login Keyring"),
// mapped on the test's display. The keyring's object of a prompt goes with the application that
// asked for it; the window stays until the user answers it.
QStringList unlockPromptWindows();

} // namespace private_keyring
