#pragma once
#include <utility>

namespace NIVRA {

// Turns a callable into a processor's per-frame configuration supplier S: the
// supplier's call returns what the callable returns. An empty std::function throws
// std::bad_function_call, as calling it always does.
template <typename S, typename L>
class InheritedLambdaForSupplier : public S {
public:
    explicit InheritedLambdaForSupplier(L lambda) : m_lambda(std::move(lambda)) {}

    typename S::value_type operator()() override { return m_lambda(); }

private:
    L m_lambda;
};

}  // namespace NIVRA
