// Matrix products at the shapes of a GRU of 256 to 512 units: per frame, the gates of
// all three GRU gates come from one hidden-state row times a units x (3 x units)
// weight matrix (the matrix-vector path); over a block of frames, the input
// projection is one general product. Counters give floating-point operations per
// second, so runs at different shapes compare directly.
#include <benchmark/benchmark.h>

#include <cstddef>
#include <vector>

#include "nivra-blas/NivraBlas.h"

namespace {

std::vector<float> filled(std::size_t n) {
    std::vector<float> v(n);
    for (std::size_t i = 0; i < n; ++i)
        v[i] = static_cast<float>(static_cast<int>(i % 17) - 8) * 0.01f;
    return v;
}

void setFlops(benchmark::State& state, std::size_t m, std::size_t n, std::size_t k) {
    state.counters["FLOP/s"] =
        benchmark::Counter(2.0 * static_cast<double>(m * n * k), benchmark::Counter::kIsIterationInvariantRate);
}

// h (1 x units) * U (units x 3 units): one frame's recurrent gate input.
void BM_GruFrameSgemv(benchmark::State& state) {
    const auto units = static_cast<std::size_t>(state.range(0));
    const auto blas = NIVRA::BLAS::NivraBlas::create();
    const std::vector<float> h = filled(units);
    const std::vector<float> u = filled(units * 3 * units);
    const std::vector<float> bias = filled(3 * units);
    std::vector<float> gates(3 * units);
    for (auto _ : state) {
        blas->matMul(h.data(), 1, units, false, u.data(), units, 3 * units, false, bias.data(), 1, 3 * units,
                     gates.data(), 1, 3 * units);
        benchmark::DoNotOptimize(gates.data());
        benchmark::ClobberMemory();
    }
    setFlops(state, 1, 3 * units, units);
}
BENCHMARK(BM_GruFrameSgemv)->Arg(256)->Arg(384)->Arg(512);

// X (frames x units) * W (units x 3 units): the input projection of a block of frames.
void BM_GruBlockSgemm(benchmark::State& state) {
    const auto units = static_cast<std::size_t>(state.range(0));
    const auto frames = static_cast<std::size_t>(state.range(1));
    const auto blas = NIVRA::BLAS::NivraBlas::create();
    const std::vector<float> x = filled(frames * units);
    const std::vector<float> w = filled(units * 3 * units);
    std::vector<float> gates(frames * 3 * units);
    for (auto _ : state) {
        blas->matMul(x.data(), frames, units, false, w.data(), units, 3 * units, false, nullptr, 0, 0, gates.data(),
                     frames, 3 * units);
        benchmark::DoNotOptimize(gates.data());
        benchmark::ClobberMemory();
    }
    setFlops(state, frames, 3 * units, units);
}
BENCHMARK(BM_GruBlockSgemm)->ArgsProduct({{256, 384, 512}, {8, 32}});

}  // namespace
