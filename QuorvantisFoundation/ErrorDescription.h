// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

#include <exception>

// The sentence of any error: a UserFacingError's description, else the exception's own text.
QString errorDescription(const std::exception &error);
