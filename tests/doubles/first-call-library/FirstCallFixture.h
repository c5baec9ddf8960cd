// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A small shared library whose functions take their arguments in every way the x86-64 calling
// convention passes them, for the tests of binding a library at its first call.
#include <cstddef>

extern "C" {
struct FirstCallTriple {
    long first;
    long second;
    long third;
};

// Eight integers: six in registers, two on the stack.
long firstCallWeighIntegers(long a, long b, long c, long d, long e, long f, long g, long h);
// Nine doubles between integers: eight in vector registers, one on the stack.
double firstCallWeighDoubles(int a, double b, int c, double d, double e, double f, double g, double h, double i,
                             double j, double k);
// Variadic, with doubles among its arguments (the caller says in %al how many vector registers it used).
int firstCallFormat(char *out, std::size_t size, const char *format, ...);
// Returned in memory through a pointer the caller passes first.
FirstCallTriple firstCallTriple(long seed);
}
