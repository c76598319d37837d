#pragma once
// One step of a frame processor's sample chain: takes an input and yields an output,
// or nothing for this frame.
//
// Threading: a manipulator holds no lock. Running it only reads its data record, except
// that a held input, if one were ever present, is emptied; a record that is never given
// an input (such as the process-wide pass-through record) may therefore be run from
// several threads at once. Records with state of their own (a resampler) belong to one
// chain and are run by the thread that processes that chain's frames.
#include <memory>
#include <optional>
#include <utility>

namespace NIVRA {

// F is the consuming form of the step: it takes the input by value (or, if it only
// reads it, by const reference) and may reuse its storage. G is the keeping form: it
// takes the input by const reference and leaves it alone. Both return an optional
// output and take the per-frame configuration, if any, after the input.
template <typename F, typename G, typename Output, typename Input, typename... Config>
class Manipulator {
public:
    using InputType = Input;
    using OutputType = Output;

    // Always held through a shared pointer; a manipulator with neither step yields nothing.
    struct Data {
        std::optional<F> consumingStep;
        std::optional<G> keepingStep;
        // Emptied at the start of every run; no step of this system fills it.
        std::optional<Input> heldInput;
    };

    explicit Manipulator(std::shared_ptr<Data> data) : m_data(std::move(data)) {}

    // The caller gives the input up: the consuming step runs on it if present, else the
    // keeping step.
    std::optional<Output> operator()(Input&& input, const Config&... config) const {
        if (!prepare()) {
            return std::nullopt;
        }
        if (m_data->consumingStep) {
            return (*m_data->consumingStep)(std::move(input), config...);
        }
        return (*m_data->keepingStep)(std::as_const(input), config...);
    }

    // The caller keeps the input: the keeping step runs on it if present, else the
    // consuming step on a copy.
    std::optional<Output> operator()(const Input& input, const Config&... config) const {
        if (!prepare()) {
            return std::nullopt;
        }
        if (m_data->keepingStep) {
            return (*m_data->keepingStep)(input, config...);
        }
        return (*m_data->consumingStep)(Input(input), config...);
    }

    const std::shared_ptr<Data>& data() const { return m_data; }

private:
    bool prepare() const {
        if (!m_data || (!m_data->consumingStep && !m_data->keepingStep)) {
            return false;
        }
        // Written only when something is held, so a shared record that never holds an
        // input is only ever read.
        if (m_data->heldInput) {
            m_data->heldInput.reset();
        }
        return true;
    }

    std::shared_ptr<Data> m_data;
};

}  // namespace NIVRA
