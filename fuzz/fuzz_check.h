// The fuzz harnesses' check: a broken property aborts, which libFuzzer reports as a finding.
#pragma once

#include <cstdio>
#include <cstdlib>

#define FUZZ_CHECK(condition, what)                                                    \
    do {                                                                               \
        if (!(condition)) {                                                            \
            std::fprintf(stderr, "%s:%d: broken: %s (%s)\n", __FILE__, __LINE__, what, \
                         #condition);                                                  \
            std::abort();                                                              \
        }                                                                              \
    } while (0)
