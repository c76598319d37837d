#include <cblas.h>

// The packages call the BLAS from audio threads that must not wait on a pool of
// helper threads, and they size their work for one core. OpenBLAS is therefore
// pinned to the calling thread once, when the binary that links this library loads
// (after OpenBLAS itself has initialised, since it is a dependency of that binary).
namespace {

struct SingleThreadedBlas {
    SingleThreadedBlas() { openblas_set_num_threads(1); }
};

const SingleThreadedBlas singleThreadedBlas;

}  // namespace

// Named on the link line of every binary that uses this library, so that the linker
// keeps this object, and with it the initialisation above, from the static archive.
extern "C" const int nivra_mkl_single_threaded = 1;
