#pragma once
// What the speech components take from the speech container: the parameter record
// and every entry that the enabled features need, loaded once by read.
//
// Threading: read runs once on the constructing thread; afterwards every operation
// only copies a shared pointer or reads a map, so getters may run on several threads.
#include <memory>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "nivra-asr-processor/AsrParams.h"
#include "nivra-inference-engine/ExecutableNetworkConfiguration.h"

namespace NIVRA::ASR {

class IAsrConfigReader {
public:
    using NetworkConfig = std::shared_ptr<INFER::ExecutableNetworkConfiguration>;
    using Bytes = std::shared_ptr<std::vector<unsigned char>>;
    using Lines = std::shared_ptr<std::vector<std::string>>;
    using LineSet = std::shared_ptr<std::unordered_set<std::string>>;
    using SpecialWords = std::unordered_map<std::string, std::string>;
    using Abbreviations = std::unordered_map<std::string, std::vector<std::string>>;

    virtual ~IAsrConfigReader() = default;

    virtual void read() = 0;
    virtual const AsrParams& getFpConfig() const = 0;

    // Each getter gives what read stored; an entry that was not read (its feature is
    // off) throws COMMON::VmsFileReadFailureException "AsrConfigReader: config is
    // null", and the two maps "AsrConfigReader: config is empty" when empty.
    virtual NetworkConfig getAcousticInferConfig() const = 0;
    virtual Lines getLmAsrVocab() const = 0;
    virtual Bytes getLmAsr() const = 0;
    virtual NetworkConfig getPcInferConfig() const = 0;
    virtual LineSet getPcAdditionalWords() const = 0;
    virtual Bytes getPcTokenizer() const = 0;
    virtual const SpecialWords& getPcSpecialWords() const = 0;
    virtual const Abbreviations& getPcAbbs() const = 0;
    virtual NetworkConfig getItnInferConfig() const = 0;
    virtual Lines getItnLabelMap() const = 0;
    virtual Lines getItnSemioticClasses() const = 0;
    virtual Bytes getWfstTagger() const = 0;
    virtual Bytes getWfstVerbalizer() const = 0;
    virtual NetworkConfig getDiarEmbeddingsInferConfig() const = 0;
    virtual NetworkConfig getDiarAuxiliaryEmbeddingsInferConfig() const = 0;
    virtual Bytes getDiarLm() const = 0;
    virtual NetworkConfig getVadInferConfig() const = 0;
    virtual LineSet getCvStopWords() const = 0;
    virtual LineSet getCvAspCommonWords() const = 0;
    virtual Bytes getCvAspTokenizer() const = 0;
    virtual NetworkConfig getCvAspEmbeddingInferConfig() const = 0;
    virtual NetworkConfig getCvAspEncoderInferConfig() const = 0;
    virtual NetworkConfig getCvAspDecoderInferConfig() const = 0;
    virtual Lines getBeautificationTransitionWords() const = 0;
    virtual Lines getBeautificationFillerWords() const = 0;
};

}  // namespace NIVRA::ASR
