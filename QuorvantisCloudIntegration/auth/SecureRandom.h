// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <functional>
#include <span>

// A source of cryptographically secure random bytes: fills the whole of `bytes`, or answers false
// when it could not. A sign-in secret is never made from anything weaker.
using SecureRandomSource = std::function<bool(std::span<char> bytes)>;

// The kernel's generator through getrandom(2): waits until the kernel's pool is ready, and answers
// false for an error or a short read rather than filling the bytes some other way.
bool systemSecureRandom(std::span<char> bytes);
