// qef-pack: writes a Qef model container from a JSON description, and reads one back
// (lists it, extracts a file) through the library's own reader.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "nivra-common/CryptoSettings.h"
#include "nivra-common/QefBlobLoader.h"
#include "qef-pack/QefWriter.h"
#include "tool-support/ToolMain.h"

namespace {

namespace fs = std::filesystem;
using nlohmann::json;

constexpr const char* kUsage = R"(Usage:
  qef-pack pack DESCRIPTION OUTPUT [KEY]       write the container OUTPUT from DESCRIPTION
  qef-pack list CONTAINER                      print the header identifier, the configuration
                                               and the file map as JSON
  qef-pack extract CONTAINER UID OUTPUT [KEY]  write the file UID of CONTAINER to OUTPUT
  qef-pack help                                print this text

KEY (needed to pack or to extract when files are encrypted; never printed):
  --key-file PATH       a file holding the 16-byte key and the 16-byte initialisation
                        vector as 32 hexadecimal digits each, separated by white space
  --key HEX --iv HEX    the same two values on the command line

DESCRIPTION is a JSON file:
  {
    "headerId": "at most 40 bytes, optional",
    "config":   { the configuration section },
    "files": [
      { "uid": "nativeModelNc", "path": "nc.bin", "encrypted": true },
      { "uid": "fpConfig", "path": "fp.json" }
    ]
  }
Files are stored in the order given; each "path" is relative to the description's
folder; "encrypted" is optional and false by default.

Exit status: 0 on success, 1 when the work fails, 2 for a wrong command line.
)";

using NIVRA::Tools::UsageError;
using NIVRA::Tools::widePath;

struct Arguments {
    std::vector<std::string> positional;
    std::optional<std::string> keyFile, key, iv;
};

Arguments parseArguments(int argc, char** argv) {
    Arguments args;
    for (int i = 2; i < argc; ++i) {
        const std::string arg = argv[i];
        const auto value = [&](std::optional<std::string>& slot) {
            if (i + 1 >= argc) {
                throw UsageError(arg + " needs a value");
            }
            if (slot) {
                throw UsageError(arg + " is given twice");
            }
            slot = argv[++i];
        };
        if (arg == "--key-file") {
            value(args.keyFile);
        } else if (arg == "--key") {
            value(args.key);
        } else if (arg == "--iv") {
            value(args.iv);
        } else if (arg.size() > 1 && arg[0] == '-') {
            throw UsageError("unknown option " + arg);
        } else {
            args.positional.push_back(arg);
        }
    }
    return args;
}

// Sets the process's AES key from the options; false when none was given.
bool applyKey(const Arguments& args) {
    if (args.keyFile && (args.key || args.iv)) {
        throw UsageError("give either --key-file or --key and --iv, not both");
    }
    if (args.key.has_value() != args.iv.has_value()) {
        throw UsageError("--key and --iv go together");
    }
    if (args.keyFile) {
        Nivra::CryptoSettings::loadAesKeyFile(*args.keyFile);
        return true;
    }
    if (args.key) {
        Nivra::CryptoSettings::setAesKeyHex(*args.key, *args.iv);
        return true;
    }
    return false;
}

void expectCount(const Arguments& args, std::size_t count, const char* command) {
    if (args.positional.size() != count) {
        throw UsageError(std::string(command) + " takes " + std::to_string(count) + " arguments, not " +
                         std::to_string(args.positional.size()));
    }
}

// what names the file in the message, as in "cannot read <what> <path>".
std::vector<unsigned char> readFile(const fs::path& path, const std::string& what) {
    std::error_code ec;
    if (!fs::is_regular_file(path, ec)) {
        throw std::runtime_error("cannot read " + what + " " + path.string() + ": no such file");
    }
    std::ifstream in(path, std::ios::binary);
    std::vector<unsigned char> bytes;
    constexpr std::size_t kChunk = 1 << 16;
    while (in) {
        const std::size_t used = bytes.size();
        bytes.resize(used + kChunk);
        in.read(reinterpret_cast<char*>(bytes.data() + used), static_cast<std::streamsize>(kChunk));
        bytes.resize(used + static_cast<std::size_t>(in.gcount()));
    }
    if (in.bad() || !in.eof()) {
        throw std::runtime_error("cannot read " + what + " " + path.string());
    }
    return bytes;
}

void writeFile(const fs::path& path, const std::vector<unsigned char>& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    out.close();
    if (!out) {
        throw std::runtime_error("cannot write " + path.string());
    }
}

void refuseUnknownMembers(const json& object, const std::set<std::string>& known, const std::string& where) {
    for (const auto& [name, value] : object.items()) {
        if (!known.count(name)) {
            throw std::runtime_error(where + ": unknown member \"" + name + "\"");
        }
    }
}

int pack(const Arguments& args) {
    expectCount(args, 2, "pack");
    const fs::path descriptionPath = args.positional[0];
    const bool haveKey = applyKey(args);

    const std::vector<unsigned char> text = readFile(descriptionPath, "the description");
    json description;
    try {
        description = json::parse(text.begin(), text.end(), nullptr, true, false);
    } catch (const json::exception& e) {
        throw std::runtime_error("the description " + descriptionPath.string() + " is not JSON: " + e.what());
    }
    const std::string where = "description " + descriptionPath.string();
    if (!description.is_object()) {
        throw std::runtime_error(where + ": must be a JSON object");
    }
    refuseUnknownMembers(description, {"headerId", "config", "files"}, where);
    std::string headerId;
    if (description.contains("headerId")) {
        if (!description["headerId"].is_string()) {
            throw std::runtime_error(where + ": \"headerId\" must be a string");
        }
        headerId = description["headerId"].get<std::string>();
        if (headerId.size() > NIVRA::QefReader::QefBlobLoader::kHeaderIdSize) {
            throw std::runtime_error(where + ": \"headerId\" is longer than 40 bytes");
        }
    }
    if (!description.contains("config") || !description["config"].is_object()) {
        throw std::runtime_error(where + ": \"config\" must be present and a JSON object");
    }
    if (!description.contains("files") || !description["files"].is_array()) {
        throw std::runtime_error(where + ": \"files\" must be present and a JSON array");
    }

    NIVRA::QefReader::QefWriter writer(description["config"], headerId);
    const fs::path base = descriptionPath.parent_path();
    std::set<std::string> uids;
    const json& files = description["files"];
    for (std::size_t i = 0; i < files.size(); ++i) {
        const json& entry = files[i];
        const std::string at = where + ": files[" + std::to_string(i) + "]";
        if (!entry.is_object()) {
            throw std::runtime_error(at + ": must be a JSON object");
        }
        refuseUnknownMembers(entry, {"uid", "path", "encrypted"}, at);
        if (!entry.contains("uid") || !entry["uid"].is_string() || entry["uid"].get<std::string>().empty()) {
            throw std::runtime_error(at + ": \"uid\" must be a non-empty string");
        }
        if (!entry.contains("path") || !entry["path"].is_string()) {
            throw std::runtime_error(at + ": \"path\" must be a string");
        }
        if (entry.contains("encrypted") && !entry["encrypted"].is_boolean()) {
            throw std::runtime_error(at + ": \"encrypted\" must be true or false");
        }
        const std::string uid = entry["uid"].get<std::string>();
        if (!uids.insert(uid).second) {
            throw std::runtime_error(at + ": the uid \"" + uid + "\" is given twice");
        }
        const bool encrypted = entry.value("encrypted", false);
        if (encrypted && !haveKey) {
            throw std::runtime_error(at + ": is encrypted, but no key was given (--key-file, or --key and --iv)");
        }
        std::vector<unsigned char> content = readFile(base / entry["path"].get<std::string>(), at + ": the payload");
        if (encrypted && content.empty()) {
            throw std::runtime_error(at + ": an encrypted payload cannot be empty");
        }
        writer.addFile(uid, std::move(content), encrypted);
    }
    writeFile(args.positional[1], writer.build());
    return 0;
}

int list(const Arguments& args) {
    expectCount(args, 1, "list");
    applyKey(args);
    const NIVRA::QefReader::QefBlobLoader loader(widePath(args.positional[0]), false);
    std::string id = loader.getHeaderId();
    id.erase(id.find_last_not_of('\0') + 1);
    const json out = {{"headerId", id}, {"config", loader.getConfig()}, {"fileMap", loader.getFileMap()}};
    std::cout << out.dump(2, ' ', false, json::error_handler_t::replace) << "\n";
    return 0;
}

int extract(const Arguments& args) {
    expectCount(args, 3, "extract");
    applyKey(args);
    const NIVRA::QefReader::QefBlobLoader loader(widePath(args.positional[0]), true);
    writeFile(args.positional[2], *loader.getFileContent(args.positional[1]));
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string command = argc > 1 ? argv[1] : "";
    if (command == "help" || command == "--help" || command == "-h") {
        std::cout << kUsage;
        return 0;
    }
    return NIVRA::Tools::runTool(
        "qef-pack",
        [&] {
            const Arguments args = parseArguments(argc, argv);
            if (command == "pack") {
                return pack(args);
            }
            if (command == "list") {
                return list(args);
            }
            if (command == "extract") {
                return extract(args);
            }
            throw UsageError(command.empty() ? "no command given" : "unknown command " + command);
        },
        std::string("\n") + kUsage);
}
