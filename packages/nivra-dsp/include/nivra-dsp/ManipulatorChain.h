#pragma once
// Two manipulators run one after the other. The intermediate output is given up to the
// second, and the chain yields nothing when the first does. A chain has the same two
// call forms as a manipulator, so chains nest into longer chains.
//
// Threading: as for the manipulators it holds.
#include <optional>
#include <utility>

namespace NIVRA {

template <typename First, typename Second>
class ManipulatorChain {
public:
    using InputType = typename First::InputType;
    using OutputType = typename Second::OutputType;

    ManipulatorChain(First first, Second second) : m_first(std::move(first)), m_second(std::move(second)) {}

    std::optional<OutputType> operator()(InputType&& input) const {
        auto intermediate = m_first(std::move(input));
        if (!intermediate) {
            return std::nullopt;
        }
        return m_second(std::move(*intermediate));
    }

    std::optional<OutputType> operator()(const InputType& input) const {
        auto intermediate = m_first(input);
        if (!intermediate) {
            return std::nullopt;
        }
        return m_second(std::move(*intermediate));
    }

    const First& first() const { return m_first; }
    const Second& second() const { return m_second; }

private:
    First m_first;
    Second m_second;
};

}  // namespace NIVRA
