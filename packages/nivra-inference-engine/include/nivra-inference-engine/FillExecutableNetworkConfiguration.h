#pragma once
// The common way in which the configuration readers of the processors fill an
// ExecutableNetworkConfiguration from one inference entry of a model container.
//
// Threading: reads the reader and the loader only; may run on any thread.
#include <nlohmann/json.hpp>
#include <string>

#include "nivra-common/IBlobLoader.h"
#include "nivra-common/QefConfigReader.h"
#include "nivra-inference-engine/ExecutableNetworkConfiguration.h"

namespace NIVRA::INFER {

// Takes the inference entry inferConfigName and, inside it, the file entry
// modelFileName; sets engineType from the entry's "engType", deviceToRun from its
// "deviceToRun", name from the file entry's "fileUid" and modelBlob from the payload
// of that id. threadCount and modelXml are left alone, since each reader sets them
// its own way; the entry is returned so that it can read its own keys.
//
// Nothing is caught: the container reader's errors, the JSON library's errors for a
// missing key or a value that is not a string, and the parsers' "Unknown engine
// type: " / "Unknown infer device: " errors reach the caller, which wraps them in
// its own message. On an error the record may be partly filled.
nlohmann::json fillExecutableNetworkConfiguration(ExecutableNetworkConfiguration& configuration,
                                                  const QefReader::QefConfigReader& configReader,
                                                  const QefReader::IBlobLoader& blobLoader,
                                                  const std::string& inferConfigName, const std::string& modelFileName);

}  // namespace NIVRA::INFER
