#include <cblas.h>

// Exported by OpenBLAS (it ends the pool before a fork), not declared in its headers.
extern "C" int blas_thread_shutdown_(void);

// The packages call the BLAS from audio threads that must not wait on a pool of
// helper threads, and they size their work for one core. OpenBLAS is therefore
// pinned to the calling thread once, when the binary that links this library loads
// (after OpenBLAS itself has initialised, since it is a dependency of that binary).
namespace {

struct SingleThreadedBlas {
    SingleThreadedBlas() {
        openblas_set_num_threads(1);
        // OpenBLAS starts its pool of helper threads when it loads, and they spin
        // for a while on every core before they sleep; one thread needs none of them.
        blas_thread_shutdown_();
    }
};

const SingleThreadedBlas singleThreadedBlas;

}  // namespace

// Named on the link line of every binary that uses this library, so that the linker
// keeps this object, and with it the initialisation above, from the static archive.
extern "C" const int nivra_mkl_single_threaded = 1;
