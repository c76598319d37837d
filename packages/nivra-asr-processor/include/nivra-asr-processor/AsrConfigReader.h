#pragma once
// The speech container reader: opens the container of an AsrConfig, and read loads
// "fpConfig" into AsrParams and exactly the entries that the enabled features need.
// Entries of features that are off are never touched, so a container may lack them.
//
// Every failure of read is a COMMON::VmsFileReadFailureException whose text is the
// chain of the steps' prefixes, outermost first, then the cause:
//   "Error reading frame processor configs: " around the parameter record and the
//   payload entries, inside it
//     "AsrConfigReader::readFileAsJson: Error reading file config: "
//     "ASR::readFrameProcessorConfig: Error reading frame processor config: "
//     "AsrConfigReader::readFileAsBlob: Error reading file as blob: "
//     "Error reading file as vector: " (lists and sets of lines);
//   "AsrConfigReader::readInferConfigs: Error reading inference config: "
//   "AsrConfigReader::readInferConfig: Error reading inference config: " around each
//   network configuration.
// The first failure ends read; the reader is then to be discarded.
//
// Threading: see IAsrConfigReader. Holds no lock.
#include <memory>
#include <nlohmann/json.hpp>
#include <string>

#include "nivra-asr-processor/AsrConfig.h"
#include "nivra-asr-processor/IAsrConfigReader.h"
#include "nivra-common/QefBlobLoader.h"
#include "nivra-common/QefConfigReader.h"

namespace NIVRA::ASR {

class AsrConfigReader : public IAsrConfigReader {
public:
    // Opens config.blob (when not null) or config.modelPath, loading every payload.
    // A blob with a size of 0 throws COMMON::VmsInvalidConfigurationException
    // "AsrConfigReader::AsrConfigReader: Invalid config blob size." before the
    // container is touched; the container loader's own failures pass unchanged.
    explicit AsrConfigReader(const AsrConfig& config);
    ~AsrConfigReader() override;

    void read() override;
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

private:
    void readFrameProcessorConfigs();
    void readInferConfigs();

    // The payload of a frame-processor file entry, through its "fileUid"; unwrapped.
    Bytes fileContent(const std::string& name) const;
    Bytes readFileAsBlob(const std::string& name) const;
    nlohmann::json readFileAsJson(const std::string& name) const;
    // The payload's lines split at '\n', each trimmed of white space at both ends; a
    // newline at the very end adds no line.
    Lines readFileAsVector(const std::string& name) const;
    LineSet readFileAsSet(const std::string& name) const;
    NetworkConfig readInferConfig(const std::string& configName, const std::string& fileName) const;

    std::unique_ptr<QefReader::QefBlobLoader> m_loader;
    std::unique_ptr<QefReader::QefConfigReader> m_configReader;
    AsrConfig m_config;
    AsrParams m_params{};

    NetworkConfig m_acousticInferConfig;
    Lines m_lmAsrVocab;
    Bytes m_lmAsr;
    NetworkConfig m_pcInferConfig;
    LineSet m_pcAdditionalWords;
    Bytes m_pcTokenizer;
    SpecialWords m_pcSpecialWords;
    Abbreviations m_pcAbbs;
    NetworkConfig m_itnInferConfig;
    Lines m_itnLabelMap;
    Lines m_itnSemioticClasses;
    Bytes m_wfstTagger;
    Bytes m_wfstVerbalizer;
    NetworkConfig m_diarEmbeddingsInferConfig;
    NetworkConfig m_diarAuxiliaryEmbeddingsInferConfig;
    Bytes m_diarLm;
    NetworkConfig m_vadInferConfig;
    LineSet m_cvStopWords;
    LineSet m_cvAspCommonWords;
    Bytes m_cvAspTokenizer;
    NetworkConfig m_cvAspEmbeddingInferConfig;
    NetworkConfig m_cvAspEncoderInferConfig;
    NetworkConfig m_cvAspDecoderInferConfig;
    Lines m_beautificationTransitionWords;
    Lines m_beautificationFillerWords;
};

}  // namespace NIVRA::ASR
