#pragma once
// A configuration reader without a container: every entry is unset, as the real
// reader's entries of a feature that is off. Components that are built with their
// features off take it where there is no container to read, and a reader over a few
// entries of its own overrides just those.
//
// Threading: holds nothing; any thread may call it.
#include "nivra-asr-processor/IAsrConfigReader.h"

namespace NIVRA::ASR {

class EmptyAsrConfigReader : public IAsrConfigReader {
public:
    // Every getter throws COMMON::VmsFileReadFailureException "AsrConfigReader: config is null".
    void read() override {}
    const AsrParams& getFpConfig() const override;
    NetworkConfig getAcousticInferConfig() const override;
    Lines getLmAsrVocab() const override;
    Bytes getLmAsr() const override;
    NetworkConfig getPcInferConfig() const override;
    LineSet getPcAdditionalWords() const override;
    Bytes getPcTokenizer() const override;
    const SpecialWords& getPcSpecialWords() const override;
    const Abbreviations& getPcAbbs() const override;
    NetworkConfig getItnInferConfig() const override;
    Lines getItnLabelMap() const override;
    Lines getItnSemioticClasses() const override;
    Bytes getWfstTagger() const override;
    Bytes getWfstVerbalizer() const override;
    NetworkConfig getDiarEmbeddingsInferConfig() const override;
    NetworkConfig getDiarAuxiliaryEmbeddingsInferConfig() const override;
    Bytes getDiarLm() const override;
    NetworkConfig getVadInferConfig() const override;
    LineSet getCvStopWords() const override;
    LineSet getCvAspCommonWords() const override;
    Bytes getCvAspTokenizer() const override;
    NetworkConfig getCvAspEmbeddingInferConfig() const override;
    NetworkConfig getCvAspEncoderInferConfig() const override;
    NetworkConfig getCvAspDecoderInferConfig() const override;
    Lines getBeautificationTransitionWords() const override;
    Lines getBeautificationFillerWords() const override;
};

}  // namespace NIVRA::ASR
