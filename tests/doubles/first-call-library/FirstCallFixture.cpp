// SPDX-License-Identifier: GPL-3.0-or-later
#include "FirstCallFixture.h"

#include <cstdarg>
#include <cstdio>

// Weights each argument by its position, so that unequal arguments arriving in swapped places
// change the sum: 1 to 8 in order give 204.
long firstCallWeighIntegers(long a, long b, long c, long d, long e, long f, long g, long h)
{
    return a + 2 * b + 3 * c + 4 * d + 5 * e + 6 * f + 7 * g + 8 * h;
}

double firstCallWeighDoubles(int a, double b, int c, double d, double e, double f, double g, double h, double i,
                             double j, double k)
{
    return a + 2 * b + 3 * c + 4 * d + 5 * e + 6 * f + 7 * g + 8 * h + 9 * i + 10 * j + 11 * k;
}

int firstCallFormat(char *out, std::size_t size, const char *format, ...)
{
    // The result is the full length without the terminating zero, even when size cuts the text
    // short.
    va_list arguments;
    va_start(arguments, format);
    const int written = std::vsnprintf(out, size, format, arguments);
    va_end(arguments);
    return written;
}

FirstCallTriple firstCallTriple(long seed)
{
    // A seed of 7 gives 7, 70 and 700.
    return { seed, seed * 10, seed * 100 };
}
