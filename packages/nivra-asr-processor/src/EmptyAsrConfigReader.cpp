/*
 * Implements the ASR configuration reader for the case where there is no configuration: every
 * getter defined here throws VmsFileReadFailureException through one helper. A caller therefore
 * fails at its first read instead of working on with empty settings.
 */
#include "nivra-asr-processor/EmptyAsrConfigReader.h"

#include "nivra-common/VmsException.h"

namespace NIVRA::ASR {

namespace {

// [[noreturn]] lets the getters end without a return statement. The message is shared, so it does
// not tell which getter was called.
[[noreturn]] void missing() { throw COMMON::VmsFileReadFailureException("AsrConfigReader: config is null"); }

}  // namespace

// Throwing also spares the getters that return a reference from keeping an object to refer to.
const AsrParams& EmptyAsrConfigReader::getFpConfig() const { missing(); }
// The return type is written before the class scope is entered, so nested types such as
// NetworkConfig need the class name in front.
EmptyAsrConfigReader::NetworkConfig EmptyAsrConfigReader::getAcousticInferConfig() const { missing(); }
// An empty list returned here could pass for a real setting; the exception keeps absent and empty
// apart.
EmptyAsrConfigReader::Lines EmptyAsrConfigReader::getLmAsrVocab() const { missing(); }
EmptyAsrConfigReader::Bytes EmptyAsrConfigReader::getLmAsr() const { missing(); }
EmptyAsrConfigReader::NetworkConfig EmptyAsrConfigReader::getPcInferConfig() const { missing(); }
EmptyAsrConfigReader::LineSet EmptyAsrConfigReader::getPcAdditionalWords() const { missing(); }
EmptyAsrConfigReader::Bytes EmptyAsrConfigReader::getPcTokenizer() const { missing(); }
const EmptyAsrConfigReader::SpecialWords& EmptyAsrConfigReader::getPcSpecialWords() const { missing(); }
const EmptyAsrConfigReader::Abbreviations& EmptyAsrConfigReader::getPcAbbs() const { missing(); }
EmptyAsrConfigReader::NetworkConfig EmptyAsrConfigReader::getItnInferConfig() const { missing(); }
EmptyAsrConfigReader::Lines EmptyAsrConfigReader::getItnLabelMap() const { missing(); }
EmptyAsrConfigReader::Lines EmptyAsrConfigReader::getItnSemioticClasses() const { missing(); }
EmptyAsrConfigReader::Bytes EmptyAsrConfigReader::getWfstTagger() const { missing(); }
EmptyAsrConfigReader::Bytes EmptyAsrConfigReader::getWfstVerbalizer() const { missing(); }
EmptyAsrConfigReader::NetworkConfig EmptyAsrConfigReader::getDiarEmbeddingsInferConfig() const { missing(); }
EmptyAsrConfigReader::NetworkConfig EmptyAsrConfigReader::getDiarAuxiliaryEmbeddingsInferConfig() const { missing(); }
EmptyAsrConfigReader::Bytes EmptyAsrConfigReader::getDiarLm() const { missing(); }
EmptyAsrConfigReader::NetworkConfig EmptyAsrConfigReader::getVadInferConfig() const { missing(); }
EmptyAsrConfigReader::LineSet EmptyAsrConfigReader::getCvStopWords() const { missing(); }
EmptyAsrConfigReader::LineSet EmptyAsrConfigReader::getCvAspCommonWords() const { missing(); }
EmptyAsrConfigReader::Bytes EmptyAsrConfigReader::getCvAspTokenizer() const { missing(); }
EmptyAsrConfigReader::NetworkConfig EmptyAsrConfigReader::getCvAspEmbeddingInferConfig() const { missing(); }
EmptyAsrConfigReader::NetworkConfig EmptyAsrConfigReader::getCvAspEncoderInferConfig() const { missing(); }
EmptyAsrConfigReader::NetworkConfig EmptyAsrConfigReader::getCvAspDecoderInferConfig() const { missing(); }
EmptyAsrConfigReader::Lines EmptyAsrConfigReader::getBeautificationTransitionWords() const { missing(); }
EmptyAsrConfigReader::Lines EmptyAsrConfigReader::getBeautificationFillerWords() const { missing(); }

}  // namespace NIVRA::ASR
