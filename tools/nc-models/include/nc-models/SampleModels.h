#pragma once
// Builds complete sample model containers in-process: the noise-cancellation
// container of the main cleaner (optionally with its voice-activity classifier) and
// the ringtone container, each with its "fpConfig" file and native networks whose
// sizes match what that configuration feeds them. Containers are not encrypted, so
// they load without a deployment key.
//
// The networks are set by hand, not trained, and are deterministic:
// - noise cancellation ("0.0.5" recurrent network): per band, a smoothed log level
//   and a noise floor that follows it down at once and up slowly; the mask is a
//   sigmoid of the band's distance above that floor, so stationary noise is removed
//   and louder, changing sound such as speech passes;
// - voice activity ("VAD_0.0.2"): a sigmoid of the mean band level, which calls a
//   window voice above a level of about -60 dB full scale; the "VAD_0.0.1" variant,
//   whose input size is fixed, scores the same level linearly around 0.5;
// - ringtone ("0.0.6"): a sigmoid of how far the 500 to 2500 Hz bands stand above
//   the others.
// State units beyond those the arithmetic needs have zero weights, so that a wider
// network costs what a trained one of its width costs and computes the same masks.
//
// Every network's file id is derived from its bytes: the inference engine shares a
// loaded network among models that name the same file, so different weights must
// never share a name.
//
// Threading: stateless; every call may run on any thread.
#include <nlohmann/json.hpp>
#include <vector>

#include "native-weights/NativeWeightsWriter.h"
#include "nc-models/NcModelOptions.h"

namespace NIVRA::NcModels {

class SampleModels {
public:
    // Each throws std::invalid_argument for options that no valid container has (a
    // window outside the engines' latency table or not two hops long, too few units
    // for the bands, no feature history).
    static std::vector<unsigned char> noiseCancellation(const NcModelOptions& options = {});
    static std::vector<unsigned char> ringtone(const RingtoneModelOptions& options = {});

    // The parts of the containers, for tests that change one of them before packing.
    static nlohmann::json noiseCancellationFpConfig(const NcModelOptions& options);
    static INFER::NativeWeightsWriter noiseCancellationNetwork(const NcModelOptions& options);
    static INFER::NativeWeightsWriter voiceActivityNetwork(const NcModelOptions& options);
    static nlohmann::json ringtoneFpConfig(const RingtoneModelOptions& options);
    static INFER::NativeWeightsWriter ringtoneNetwork(const RingtoneModelOptions& options);

    // The container of the main cleaner from its parts; the voice-activity network is
    // packed when one is given.
    static std::vector<unsigned char> packNoiseCancellation(const nlohmann::json& fpConfig,
                                                            const INFER::NativeWeightsWriter& network,
                                                            const INFER::NativeWeightsWriter* voiceActivity = nullptr);
    static std::vector<unsigned char> packRingtone(const nlohmann::json& fpConfig,
                                                   const INFER::NativeWeightsWriter& network);

    // The deep-filtering engine's smallest configuration: 16 kHz windows of 20 ms in
    // hops of 10 ms (161 bins), 8 complex-feature bins, a filter of order 2 over 8
    // bins. Its ONNX network is made elsewhere (the model fixtures), so the container
    // is packed around the network's bytes.
    static nlohmann::json deepFilterFpConfig();
    static std::vector<unsigned char> packDeepFilter(const nlohmann::json& fpConfig,
                                                     const std::vector<unsigned char>& onnxNetwork);
};

}  // namespace NIVRA::NcModels
