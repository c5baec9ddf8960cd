// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <exception>

// A page of the hosted Library that cannot be read as the list it should hold, a record date of
// neither internet date-time form, or a paged read that does not advance. It has no sentence of
// its own: the refresh reports it as a decoding failure.
class HostedPageDecodeFailure : public std::exception {
public:
    const char *what() const noexcept override { return "a hosted Library page could not be decoded"; }
};
