#pragma once

#include <cstdlib>

// A smoke run (DIVOVA_BENCH_SMOKE set, as the test suite does): every step of the benchmark on
// tiny sizes, so that none stops building or running unnoticed. Its figures mean nothing.
inline bool smokeRun() { return std::getenv ("DIVOVA_BENCH_SMOKE") != nullptr; }

// A size for the real run, or the one for a smoke run.
template <typename T>
T sized (T real, T smoke) { return smokeRun() ? smoke : real; }
