// CLI11, without the static initialiser that <iostream> would bring with it.
//
// With libstdc++ before GCC 13, each file that includes <iostream> holds a static
// std::ios_base::Init, which builds the eight standard streams (the wide ones too) before main at
// every start: about 100,000 instructions and 68 kB of libstdc++'s pages that a run of Tellgate
// never uses, as it prints through stdio. CLI11 writes to std::cout and std::cerr only when it
// ends the program (--help, --version, a mistake on the command line), so they are made there:
// OpenStandardStreams() first. Later libstdc++ makes them in the library itself, and other
// libraries are included as they are.
#pragma once

#include <version>  // names the standard library and its release

#if defined(__GLIBCXX__) && defined(_GLIBCXX_RELEASE) && _GLIBCXX_RELEASE < 13 && \
    !defined(_GLIBCXX_IOSTREAM)
#include <istream>
#include <ostream>
// What <iostream> declares, but for its `static ios_base::Init __ioinit;`.
#define _GLIBCXX_IOSTREAM 1
namespace std {
extern istream cin;
extern ostream cout;
extern ostream cerr;
extern ostream clog;
}  // namespace std
#define TELLGATE_STREAMS_ON_DEMAND 1
#endif

#include <CLI/CLI.hpp>

// Makes std::cout and std::cerr ready for CLI11 (harmlessly where they already are); the streams
// last until the program ends.
inline void OpenStandardStreams() {
#ifdef TELLGATE_STREAMS_ON_DEMAND
    static const std::ios_base::Init streams;
#endif
}
