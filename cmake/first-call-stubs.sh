#!/bin/sh
# Writes the C++ source that binds a shared library at its first call (see BindOnFirstCall.cmake):
# for every function the library exports, a stub of that name that jumps through a slot. Each slot
# starts at a thunk that hands the function's index to FirstCallLibrary's binder, which opens the
# library, looks the function up, stores its address in the slot and jumps there; later calls cost
# one indirect jump. The stubs are hidden: only this program's own code calls them. OWN lists, comma
# separated, the functions the program defines itself in the library's stead: they get no stub.
#   first-call-stubs.sh NM OBJDUMP LIBRARY NAME OUTPUT [OWN]
set -eu
mkdir -p "$(dirname "$5")"
nm=$1 objdump=$2 library=$3 name=$4 output=$5 own=${6:-}

soname=$("$objdump" -p "$library" | awk '$1 == "SONAME" { print $2 }')
[ -n "$soname" ] || { echo "first-call-stubs: $library names no SONAME" >&2; exit 1; }
# Functions (T), weak functions (W) and indirect functions (i), without version suffixes.
"$nm" -D --defined-only --format=posix "$library" |
  awk -v own="$own" '
    BEGIN { split(own, names, ","); for (i in names) skip[names[i]] = 1; skip["_init"] = 1; skip["_fini"] = 1 }
    $2 == "T" || $2 == "W" || $2 == "i" { sub(/@.*/, "", $1); if (!($1 in skip)) print $1 }' |
  sort -u > "$output.symbols"
[ -s "$output.symbols" ] || { echo "first-call-stubs: $library exports no function" >&2; exit 1; }

awk -v soname="$soname" -v name="$name" -v library="$library" '
{ symbol[NR - 1] = $1 }
END {
  count = NR
  prefix = "quorvantis_first_call_" name
  print "// Generated from " library " by cmake/first-call-stubs.sh: do not edit."
  print "#include <QuorvantisPlatform/linux/FirstCallLibrary.h>"
  print ""
  print "static const char *const " prefix "_symbols[] = {"
  for (i = 0; i < count; ++i)
    print "    \"" symbol[i] "\","
  print "};"
  print ""
  print "extern \"C\" {"
  print "[[gnu::visibility(\"hidden\")]] extern void *" prefix "_slots[];"
  print "[[gnu::visibility(\"hidden\")]] constinit FirstCallLibrary " prefix "_library {"
  print "    \"" soname "\", " prefix "_symbols, " prefix "_slots };"
  print "}"
  print ""
  print "asm(R\"(.pushsection .text"
  for (i = 0; i < count; ++i) {
    print "    .p2align 3"
    print "    .globl " symbol[i]
    print "    .hidden " symbol[i]
    print "    .type " symbol[i] ", @function"
    print symbol[i] ":"
    print "    endbr64"
    print "    jmp *" prefix "_slots+" 8 * i "(%rip)"
    print "    .size " symbol[i] ", .-" symbol[i]
  }
  for (i = 0; i < count; ++i) {
    print "    .p2align 3"
    print ".L" prefix "_bind" i ":"
    print "    endbr64"
    print "    pushq $" i
    print "    jmp .L" prefix "_bind"
  }
  print ".L" prefix "_bind:"
  print "    leaq " prefix "_library(%rip), %r11"
  print "    jmp quorvantis_first_call_bind"
  print "    .popsection"
  print "    .pushsection .data"
  print "    .p2align 3"
  print "    .globl " prefix "_slots"
  print "    .hidden " prefix "_slots"
  print prefix "_slots:"
  for (i = 0; i < count; ++i)
    print "    .quad .L" prefix "_bind" i
  print "    .popsection"
  print ")\");"
}' "$output.symbols" > "$output.new"
rm -f "$output.symbols"
mv "$output.new" "$output"
