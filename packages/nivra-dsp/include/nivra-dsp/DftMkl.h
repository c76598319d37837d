#pragma once
// Thin owner of one DFTI descriptor: creates and commits it for a signal shape, applies
// settings, runs forward and backward transforms and frees it.
//
// The transforms are out of place only if configured so; the vectors must already have
// the sizes the descriptor implies, since nothing here resizes them.
//
// Threading: a descriptor is used by one thread at a time; no locks. Finalizing any
// instance releases the transform library's shared buffers for the whole process.
#include <complex>
#include <cstdint>
#include <map>
#include <memory>
#include <vector>

struct DFTI_DESCRIPTOR;

namespace NIVRA::DSP {

struct DftSignalParams {
    // 0 single precision, 1 double precision.
    int precision = 0;
    // 0 real forward domain, 1 complex forward domain.
    int domain = 0;
    // The length of each dimension; one entry for a one-dimensional transform.
    std::vector<std::uint64_t> lengths;
};

enum class DftParameter : int {
    ForwardScale = 0,
    BackwardScale = 1,
    NumberOfTransforms = 2,
    ConjugateEvenStorage = 3,
    Placement = 4,
    InputStrides = 5,
    OutputStrides = 6,
    InputDistance = 7,
    OutputDistance = 8,
};

enum class DftValue : int {
    ComplexComplex = 0,
    ComplexReal = 1,
    InPlace = 2,
    NotInPlace = 3,
};

// Applied map by map in this order, each in ascending key order.
struct DftConfig {
    std::map<DftParameter, DftValue> enumValues;
    // Counts and distances.
    std::map<DftParameter, std::int32_t> intValues;
    // Scales.
    std::map<DftParameter, double> realValues;
    // Passed unchanged; the stride settings take the address of an array of 64-bit
    // strides, offset first.
    std::map<DftParameter, std::int64_t> wideValues;
};

class DftMkl {
public:
    DftMkl();
    // Frees a descriptor that was never finalized (a failed construction of an owner).
    ~DftMkl();

    DftMkl(const DftMkl&) = delete;
    DftMkl& operator=(const DftMkl&) = delete;

    void initialize(const DftSignalParams& params);
    // Sets every entry (a refused setting shows up, if at all, as a failed commit), then
    // commits again.
    void configure(const DftConfig& config);

    void computeForward(const std::vector<float>& input, std::vector<std::complex<float>>& output);
    // Complex results interleaved, real part first.
    void computeForward(const std::vector<float>& input, std::vector<float>& output);
    void computeBackward(const std::vector<std::complex<float>>& input, std::vector<float>& output);
    void computeBackward(const std::vector<float>& input, std::vector<float>& output);

    void finalize();

private:
    void forward(const void* input, void* output);
    void backward(const void* input, void* output);

    std::unique_ptr<DFTI_DESCRIPTOR*> m_handle;
};

}  // namespace NIVRA::DSP
