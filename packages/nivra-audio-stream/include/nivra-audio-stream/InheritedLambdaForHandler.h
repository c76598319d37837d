#pragma once
#include <type_traits>
#include <utility>

namespace NIVRA {

// Turns a callable into a processor's result handler H, whose call takes one
// argument of type A. A callable that can be empty (std::function, a function
// pointer) and is empty makes the call do nothing.
template <typename H, typename A, typename L>
class InheritedLambdaForHandler : public H {
public:
    explicit InheritedLambdaForHandler(L lambda) : m_lambda(std::move(lambda)) {}

    void operator()(A argument) override {
        if constexpr (std::is_constructible_v<bool, const L&>) {
            if (!static_cast<bool>(m_lambda)) {
                return;
            }
        }
        m_lambda(std::forward<A>(argument));
    }

private:
    L m_lambda;
};

}  // namespace NIVRA
