/*
 * Compares the version with the voice-conversion identifiers and hands a match to one template,
 * which makes the runtime if the caller brought none and then a network over it. The first network
 * for a model thus fills the caller's runtime pointer and later ones reuse it.
 */
#include "native/VoiceConversionNetworkFactory.h"

#include "native/NativeNetworkVersions.h"
#include "native/executable-networks/NativeHifiganVocoderImplementation.h"
#include "native/executable-networks/NativeMel2PpgImplementation.h"
#include "native/executable-networks/NativeMelganVocoderImplementation.h"
#include "native/executable-networks/NativePpg2MelImplementation.h"

namespace NIVRA::INFER {

namespace {

template <typename Runtime, typename Network>
std::shared_ptr<IExecutableNetwork> build(const Weight& weights, std::shared_ptr<IExecutableNetworkRuntime>& runtime) {
    if (!runtime) {
        // Stored in the caller's pointer before the network exists, so a network constructor that
        // throws still leaves the runtime there for the next call.
        runtime = std::make_shared<Runtime>(weights);
    }
    return std::make_shared<Network>(std::dynamic_pointer_cast<Runtime>(runtime));
}

}  // namespace

std::shared_ptr<IExecutableNetwork> VoiceConversionNetworkFactory::create(
    const Weight& weights, const std::string& version, std::shared_ptr<IExecutableNetworkRuntime>& runtime) {
    if (version == kVersionMel2Ppg) {
        return build<Mel2PPG::Mel2PpgRuntime, NativeMel2PpgImplementation>(weights, runtime);
    }
    // The version is not passed on, so both kinds are built alike.
    if (version == kVersionPpg2Mel || version == kVersionPpg2Ppg) {
        return build<PPG2Mel::Ppg2MelRuntime, NativePpg2MelImplementation>(weights, runtime);
    }
    if (version == kVersionMelganVocoder) {
        return build<VocoderMelgan::MelganVocoderRuntime, NativeMelganVocoderImplementation>(weights, runtime);
    }
    if (version == kVersionHifiganVocoder) {
        return build<Hifigan::HifiganVocoderRuntime, NativeHifiganVocoderImplementation>(weights, runtime);
    }
    return {};
}

}  // namespace NIVRA::INFER
