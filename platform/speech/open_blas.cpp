/*
 * Loads OpenBLAS at run time, collects the entry points the engine calls and limits the library to
 * one thread before anyone can use it. The table is built once, on the first call of openBlas, and
 * shared from then on.
 */
#include "platform/speech/open_blas.h"

#include <dlfcn.h>

#include <stdexcept>

namespace hollisk::speech {

namespace {

// The cast is unchecked: the caller must give the function's true type.
template <typename Function> Function symbol(void* library, const char* name)
{
    void* address = ::dlsym(library, name);
    if (address == nullptr) {
        throw std::runtime_error(std::string("The installed OpenBLAS has no ") + name + ".");
    }
    return reinterpret_cast<Function>(address);
}

OpenBlas load()
{
    // Debian's libopenblas0 provides this name through its alternatives.
    void* library = ::dlopen("libopenblas.so.0", RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) {
        throw std::runtime_error("Drafting needs OpenBLAS, which is not installed (Debian's libopenblas0).");
    }
    OpenBlas blas;
    blas.sgemm = symbol<decltype(blas.sgemm)>(library, "cblas_sgemm");
    blas.sgemv = symbol<decltype(blas.sgemv)>(library, "cblas_sgemv");
    symbol<void (*)(int)>(library, "openblas_set_num_threads")(1);
    const char* kernels = symbol<char* (*)()>(library, "openblas_get_corename")();
    blas.kernels = kernels != nullptr ? kernels : "";
    // Never closed: its threads live as long as the process.
    return blas;
}

} // namespace

const OpenBlas& openBlas()
{
    // Initialisation is thread-safe, and if load throws, the next call tries again.
    static const OpenBlas blas = load();
    return blas;
}

} // namespace hollisk::speech
