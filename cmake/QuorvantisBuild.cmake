# Compiler settings shared by every target of the project.

option(QUORVANTIS_WERROR "Treat warnings in our own code as errors" OFF)
option(QUORVANTIS_SANITIZE "Build with AddressSanitizer and UndefinedBehaviorSanitizer" OFF)

set(CMAKE_CXX_STANDARD 20)
set(CMAKE_CXX_STANDARD_REQUIRED ON)
set(CMAKE_CXX_EXTENSIONS OFF)
set(CMAKE_EXPORT_COMPILE_COMMANDS ON)
set(CMAKE_AUTOMOC ON)
# A target's moc step reads only sources, never what another target builds: it need not wait until
# the libraries the target links are built, so a layer compiles while the one below it links.
set(CMAKE_AUTOGEN_ORIGIN_DEPENDS OFF)

if(NOT CMAKE_BUILD_TYPE)
  set(CMAKE_BUILD_TYPE RelWithDebInfo)
endif()

# Line tables are enough for a backtrace with file and line; full debug information made every test
# program a few hundred megabytes and a build over ten gigabytes. A build for a debugger sets
# CMAKE_BUILD_TYPE=Debug.
set(CMAKE_CXX_FLAGS_RELWITHDEBINFO "-O2 -g1 -DNDEBUG" CACHE STRING "" FORCE)

find_program(CCACHE_PROGRAM ccache)
if(CCACHE_PROGRAM)
  set(CMAKE_CXX_COMPILER_LAUNCHER ${CCACHE_PROGRAM})
endif()

# The fastest linker at hand: mold, else lld, else the compiler's default.
find_program(MOLD_PROGRAM mold)
find_program(LLD_PROGRAM ld.lld)
if(MOLD_PROGRAM)
  add_link_options(-fuse-ld=mold)
elseif(LLD_PROGRAM)
  add_link_options(-fuse-ld=lld)
endif()

add_compile_definitions(QT_NO_KEYWORDS QT_NO_URL_CAST_FROM_STRING
                        QUORVANTIS_VERSION="${PROJECT_VERSION}")

if(QUORVANTIS_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
endif()

# Warnings for a target of our own (third-party headers come in as system includes).
function(quorvantis_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic)
  if(QUORVANTIS_WERROR)
    target_compile_options(${target} PRIVATE -Werror)
  endif()
endfunction()

# Qt headers every layer uses, compiled once per target, and the rule that a QFuture is awaited
# through SharedTask, which this puts in every file (QuorvantisFoundation/FutureAwaiter.h).
function(quorvantis_precompile target)
  target_precompile_headers(${target} PRIVATE
    <QByteArray> <QString> <QList> <QObject> <QJsonObject> <QJsonDocument> <qcorotask.h>
    <QuorvantisFoundation/FutureAwaiter.h> <functional> <memory> <optional> <string> <vector>)
endfunction()

# Makes the target's moc step run again when its globbed source list changes. That step only
# watches the files it read last time, so a new QObject header would otherwise go without its moc
# code: removing its stamp when the list changes makes the build run it again.
function(quorvantis_watch_sources target sources)
  set(list_file ${CMAKE_CURRENT_BINARY_DIR}/${target}_sources.txt)
  set(previous "")
  if(EXISTS ${list_file})
    file(READ ${list_file} previous)
  endif()
  if(NOT previous STREQUAL "${sources}")
    file(WRITE ${list_file} "${sources}")
    file(REMOVE ${CMAKE_CURRENT_BINARY_DIR}/${target}_autogen/timestamp)
  endif()
endfunction()

# Sources go through the compiler in unity batches: what they share (the Qt and QCoro headers, our
# own headers, and the template and inline code all of them instantiate, which -O2 otherwise
# compiles and optimises again in every file) is compiled once per batch instead of once per file.
# So every name a source defines at file scope (`static`, or in an anonymous namespace, a named
# namespace's included) must be unique within its target: one that two sources would share takes
# its file's name as a prefix (kRecordButtonOutlineWidth). A macro a source defines is #undef'd at
# its end. Inside a batch every source but the first counts as an included file, for which GCC
# warns about types of the anonymous namespace in coroutine frames: that warning is meant for
# headers and is off here. The C headers of X11, xcb, AT-SPI, GLib, libsecret and PulseAudio define
# macros (Bool, Status, None, signals, ...) that break any Qt header after them, so a source
# including one is compiled on its own; any other source that cannot join a batch sets
# SKIP_UNITY_BUILD_INCLUSION with the reason beside it, and one with definitions of its own
# (COMPILE_DEFINITIONS) is compiled on its own anyway.
# QUORVANTIS_UNITY=OFF compiles every source on its own, which shows a source that misses an include.
option(QUORVANTIS_UNITY "Compile sources in unity batches" ON)
# A layer's batches hold sixteen sources; a test program's eight, as some of the tests' file-scope
# names are still shared by sources far apart in their program.
set(QUORVANTIS_UNITY_BATCH_SIZE 16 CACHE STRING "Sources per unity batch of a layer")
set(QUORVANTIS_TEST_UNITY_BATCH_SIZE 8 CACHE STRING "Sources per unity batch of a test program")
function(quorvantis_unity target batch_size)
  if(NOT QUORVANTIS_UNITY)
    return()
  endif()
  set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE ${batch_size})
  target_compile_options(${target} PRIVATE -Wno-subobject-linkage)
  get_target_property(sources ${target} SOURCES)
  get_target_property(source_dir ${target} SOURCE_DIR)
  foreach(source IN LISTS sources)
    if(NOT source MATCHES "\\.cpp$")
      continue()
    endif()
    cmake_path(ABSOLUTE_PATH source BASE_DIRECTORY ${source_dir})
    file(STRINGS ${source} c_headers REGEX "^#include [<\"](X11/|xcb/|atspi|glib|gio/|libsecret/|pulse/|X11TestKeys|XcbReply|tests/support/WindowPings)")
    if(c_headers)
      set_source_files_properties(${source} TARGET_DIRECTORY ${target} PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
    endif()
  endforeach()
endfunction()

# A library target of one layer: every source file in its folder, tree included.
function(quorvantis_add_layer target alias)
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS
       ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.h)
  # An executable's entry beside a layer belongs to the executable.
  list(REMOVE_ITEM sources ${CMAKE_CURRENT_SOURCE_DIR}/main.cpp)
  add_library(${target} STATIC ${sources})
  quorvantis_watch_sources(${target} "${sources}")
  add_library(${alias} ALIAS ${target})
  target_include_directories(${target} PUBLIC ${PROJECT_SOURCE_DIR})
  quorvantis_warnings(${target})
  quorvantis_precompile(${target})
  quorvantis_unity(${target} ${QUORVANTIS_UNITY_BATCH_SIZE})
endfunction()

# Test programs are compiled cheaply: in unity batches as the layers are, optimised with -O1 and
# with line tables only as debug information: most of a test's compile time otherwise goes to
# optimising and describing code that runs once, and backtraces keep their lines. The libraries
# they test keep the build type's flags.
function(quorvantis_test_flags target)
  target_compile_options(${target} PRIVATE $<$<CONFIG:RelWithDebInfo>:-O1 -g1>)
  quorvantis_unity(${target} ${QUORVANTIS_TEST_UNITY_BATCH_SIZE})
endfunction()

# Benchmarks keep the optimisation they measure, with line tables only as debug information.
function(quorvantis_benchmark_flags target)
  target_compile_options(${target} PRIVATE $<$<CONFIG:RelWithDebInfo>:-g1>)
endfunction()
