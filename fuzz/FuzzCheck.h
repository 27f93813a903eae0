// Invariant checks for the fuzz targets: a broken invariant prints where and why, then aborts,
// which libFuzzer reports as a crash and keeps the input that caused it.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <string>

namespace q5::fuzz {

[[noreturn]] inline void Fail(const char* file, int line, const char* what,
                              const std::string& detail = {}) {
    std::fprintf(stderr, "%s:%d: invariant broken: %s%s%s\n", file, line, what,
                 detail.empty() ? "" : ": ", detail.c_str());
    std::abort();
}

}  // namespace q5::fuzz

#define FUZZ_CHECK(cond)                                          \
    do {                                                          \
        if (!(cond)) ::q5::fuzz::Fail(__FILE__, __LINE__, #cond); \
    } while (0)

#define FUZZ_CHECK_MSG(cond, detail)                                        \
    do {                                                                    \
        if (!(cond)) ::q5::fuzz::Fail(__FILE__, __LINE__, #cond, (detail)); \
    } while (0)
