#pragma once

#include <cblas.h>

#include <string>

namespace hollisk::speech {

// OpenBLAS, loaded when a model first needs it rather than with the
// program: loading it starts a pool of its own threads, one a core, that
// spin a while before they sleep, and a player that never drafts should not
// pay for them. Loaded from the thread that makes the first model (a
// drafting thread at idle priority), its threads inherit that priority.
//
// Each call runs on the thread that makes it: a model's own team splits the
// work, so OpenBLAS's pool is told to use one thread and stays asleep.
// OPENBLAS_CORETYPE is honoured as OpenBLAS reads it: on a CPU newer than
// the packaged OpenBLAS knows it picks its AVX2 kernels, and "SkylakeX"
// there selects its AVX-512 ones (twice as fast on a Zen 5).
struct OpenBlas {
    decltype(&cblas_sgemm) sgemm = nullptr;
    decltype(&cblas_sgemv) sgemv = nullptr;
    std::string kernels; // the kernels OpenBLAS chose: "Haswell", "SkylakeX", ...
};

// Loads libopenblas.so.0 on first use. Throws std::runtime_error with a
// sentence for the user when it is not installed.
const OpenBlas& openBlas();

} // namespace hollisk::speech
