#pragma once

namespace NIVRA::Audio::Utility {

// The utility processor loads no model; the record only keeps the makers alike.
struct ModelConfig {};

}  // namespace NIVRA::Audio::Utility
