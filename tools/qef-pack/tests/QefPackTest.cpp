/*
 * Runs the qef-pack program as a child process through the shell and checks its containers against
 * the library's QefBlobLoader and against the tool's own list and extract commands. The fixture
 * writes five payloads and a key file into a fresh temporary folder; a JSON description naming
 * those payloads by relative path is stored beside them, and the tool is started on it. The key in
 * Nivra::CryptoSettings is shared by the whole test process, so tests that read sealed files in
 * process set it first and clear it afterwards. The last test leaves the program out and drives
 * QefWriter directly.
 */
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>

#include "nivra-common/CryptoSettings.h"
#include "nivra-common/QefBlobLoader.h"
#include "nivra-common/QefConfigReader.h"
#include "nivra-common/VmsException.h"
#include "qef-pack/QefWriter.h"

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<unsigned char>;
using NIVRA::QefReader::QefBlobLoader;
using NIVRA::QefReader::QefConfigReader;
using nlohmann::json;

// The test's own key and vector.
const std::string kKey = "8c1d2e3f405162738495a6b7c8d9eafb";
// Like the key, this is 32 hex digits, or 16 bytes. The usage test replaces its last two digits
// with "zz" to get a malformed value of the right length.
const std::string kIv = "0f1e2d3c4b5a69788796a5b4c3d2e1f0";

// The status is the exit code, or -1 when the command did not end by a normal exit.
struct ToolRun {
    int status;
    std::string out, err;
};

// A file that cannot be opened gives an empty string, the same as an empty file.
std::string slurp(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Two missing files would compare equal here, so the tests assert the exit status of the tool
// before they compare its output files.
Bytes bytesOf(const fs::path& p) {
    const std::string s = slurp(p);
    return Bytes(s.begin(), s.end());
}

// Copies byte by byte without decoding UTF-8, which gives the right text for ASCII paths.
std::wstring wide(const fs::path& p) {
    return std::wstring(p.native().begin(), p.native().end());
}

class QefPackTest : public ::testing::Test {
protected:
    // A failed ASSERT in here makes gtest skip the test body, so no test runs without its folder.
    void SetUp() override {
        std::string templ = (fs::temp_directory_path() / "qef-pack-test-XXXXXX").string();
        // mkdtemp replaces the XXXXXX in place, so templ must be writable and dir_ can be taken
        // from it only after the call.
        ASSERT_NE(mkdtemp(templ.data()), nullptr);
        dir_ = templ;
        // The fixed seed gives the same 1000 bytes on each run.
        std::mt19937 rng(7);
        Bytes model(1000);
        for (auto& b : model) {
            b = static_cast<unsigned char>(rng());
        }
        // The sizes cover the padding cases: 1000 and 5 do not fill their last 16-byte block, 16
        // fills it exactly, and 0 is the payload that may not be encrypted.
        payloads_ = {{"nativeModelNc", model},
                     {"fpConfig", Bytes{'{', '"', 'a', '"', ':', '1', '}'}},
                     {"empty", {}},
                     {"small", Bytes{1, 2, 3, 4, 5}},
                     {"block", Bytes(16, 0x42)}};
        for (const auto& [uid, bytes] : payloads_) {
            // The stream is a temporary, so the file is flushed and closed at the end of this
            // statement, before the tool can be started.
            std::ofstream(dir_ / (uid + ".bin"), std::ios::binary)
                .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        }
        std::ofstream(dir_ / "test.key") << kKey << "\n" << kIv << "\n";
    }
    // Also runs after a failed assertion, so a key set by a test that stopped early does not reach
    // the next one.
    void TearDown() override {
        fs::remove_all(dir_);
        Nivra::CryptoSettings::clear();
    }

    // The arguments reach the shell as they are, so callers quote paths with q(). Both output
    // files are overwritten by the next run, which is why their text is copied into the result.
    ToolRun run(const std::string& args) {
        const std::string cmd = std::string("'") + QEF_PACK_PATH + "' " + args + " >'" + (dir_ / "stdout").string() +
                                "' 2>'" + (dir_ / "stderr").string() + "'";
        const int raw = std::system(cmd.c_str());
        // std::system returns a wait status, not an exit code: on Linux an exit with 2 arrives as
        // 512. WEXITSTATUS has a meaning only when WIFEXITED holds.
        return {WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, slurp(dir_ / "stdout"), slurp(dir_ / "stderr")};
    }

    // A second call with the same name overwrites the first description, so tests that need two at
    // once must name them.
    fs::path describe(const json& description, const std::string& name = "desc.json") {
        std::ofstream(dir_ / name) << description.dump(2);
        return dir_ / name;
    }

    // Single quotes keep spaces and shell characters literal; the path itself must not contain a
    // single quote.
    std::string q(const fs::path& p) { return "'" + p.string() + "'"; }

    fs::path dir_;
    // The expected bytes by uid; each is also on disk as "<uid>.bin".
    std::map<std::string, Bytes> payloads_;
};

// The configuration refers to two of the five payloads; the other three are reached by uid alone.
const json kConfig = json::parse(R"({
  "frameProcessorConfig": {"isDeepFilterNet": false, "files": [{"name": "fpConfig", "fileUid": "fpConfig"}]},
  "inferConfigs": [{"name": "inferConfigNc", "engine": "NATIVE",
                    "files": [{"name": "nativeModelNc", "fileUid": "nativeModelNc"}]}]
})");

// The order of the uids is part of the contract: tests address entries by index, with 0 the model,
// 1 fpConfig, 2 the empty payload, 3 "small" and 4 "block". With encryptSome set, entries 0, 3 and
// 4 are sealed, so the container mixes sealed and plain files.
json description(bool encryptSome) {
    json files = json::array();
    for (const std::string uid : {"nativeModelNc", "fpConfig", "empty", "small", "block"}) {
        json entry = {{"uid", uid}, {"path", uid + ".bin"}};
        if (encryptSome && uid != "fpConfig" && uid != "empty") {
            entry["encrypted"] = true;
        } else if (uid == "fpConfig") {
            // An explicit false here and a member left out for "empty" cover both ways of saying
            // that a file is plain.
            entry["encrypted"] = false;
        }
        files.push_back(entry);
    }
    return {{"headerId", "qef-pack test container"}, {"config", kConfig}, {"files", files}};
}

TEST_F(QefPackTest, PackedContainersReadBackByteForByte) {
    for (const bool encrypted : {false, true}) {
        SCOPED_TRACE(encrypted ? "encrypted" : "plain");
        const fs::path out = dir_ / "model.qef";
        const ToolRun packed = run("pack " + q(describe(description(encrypted))) + " " + q(out) +
                                   (encrypted ? " --key-file " + q(dir_ / "test.key") : ""));
        ASSERT_EQ(packed.status, 0) << packed.err;
        EXPECT_EQ(packed.out + packed.err, "");

        // The library reads it with the same key, through the configuration's uids.
        Nivra::CryptoSettings::clear();
        // The plain pass leaves the key unset, which shows that a container without sealed files
        // is readable without one.
        if (encrypted) {
            Nivra::CryptoSettings::setAesKeyHex(kKey, kIv);
        }
        const QefBlobLoader loader(wide(out), true);
        // The header id comes back at its full width of 40 bytes: 23 characters of text and 17
        // zero bytes.
        EXPECT_EQ(loader.getHeaderId(), std::string("qef-pack test container") + std::string(17, '\0'));
        EXPECT_EQ(loader.getConfig(), kConfig);
        const QefConfigReader reader(loader.getConfig());
        const std::string modelUid = reader.getInferenceFileConfigByName("inferConfigNc", "nativeModelNc")["fileUid"];
        EXPECT_EQ(*loader.getFileContent(modelUid), payloads_["nativeModelNc"]);
        const std::string fpUid = reader.getFpFileConfigByName("fpConfig")["fileUid"];
        EXPECT_EQ(*loader.getFileContent(fpUid), payloads_["fpConfig"]);
        for (const auto& [uid, bytes] : payloads_) {
            EXPECT_EQ(*loader.getFileContent(uid), bytes) << uid;
        }
        // Sealed sizes: 1000 -> 1008, 5 -> 16, 16 -> 32.
        const json& map = loader.getFileMap();
        ASSERT_EQ(map.size(), 5u);
        EXPECT_EQ(map[0]["size"], encrypted ? 1008 : 1000);
        EXPECT_EQ(map[3]["size"], encrypted ? 16 : 5);
        EXPECT_EQ(map[4]["size"], encrypted ? 32 : 16);
        // The default of false accepts a file map that leaves the member out for plain files.
        EXPECT_EQ(map[4].value("encrypted", false), encrypted);

        // The tool reads it back too.
        const ToolRun listed = run("list " + q(out));
        ASSERT_EQ(listed.status, 0) << listed.err;
        const json shown = json::parse(listed.out);
        // Unlike getHeaderId() above, the listing shows the id without its zero padding.
        EXPECT_EQ(shown["headerId"], "qef-pack test container");
        EXPECT_EQ(shown["config"], kConfig);
        EXPECT_EQ(shown["fileMap"], map);
        for (const auto& [uid, bytes] : payloads_) {
            const fs::path file = dir_ / ("extracted-" + uid);
            // Packing took the key from a file; extracting takes it from the command line, so the
            // round trip covers both forms.
            const ToolRun got = run("extract " + q(out) + " " + uid + " " + q(file) +
                                    (encrypted ? " --key " + kKey + " --iv " + kIv : ""));
            ASSERT_EQ(got.status, 0) << got.err;
            EXPECT_EQ(bytesOf(file), bytes) << uid;
        }
    }
}

TEST_F(QefPackTest, KeyOnTheCommandLineOrInAFileMakesTheSameContainer) {
    const fs::path desc = describe(description(true));
    ASSERT_EQ(run("pack " + q(desc) + " " + q(dir_ / "a.qef") + " --key-file " + q(dir_ / "test.key")).status, 0);
    // The options are given with --iv first, so their order is shown not to matter. Equal bytes
    // also mean that packing adds nothing that varies from run to run.
    ASSERT_EQ(run("pack " + q(desc) + " " + q(dir_ / "b.qef") + " --iv " + kIv + " --key " + kKey).status, 0);
    EXPECT_EQ(bytesOf(dir_ / "a.qef"), bytesOf(dir_ / "b.qef"));
}

TEST_F(QefPackTest, ReadingBackRefusesWhatTheReaderRefuses) {
    const fs::path out = dir_ / "model.qef";
    ASSERT_EQ(
        run("pack " + q(describe(description(true))) + " " + q(out) + " --key-file " + q(dir_ / "test.key")).status, 0);
    // Without the key the encrypted files cannot be read; listing needs no key.
    ToolRun r = run("extract " + q(out) + " fpConfig " + q(dir_ / "x"));
    // The requested fpConfig is stored plain, yet extraction fails: the message comes from reading
    // the container's files, and others among them are sealed.
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err,
              "qef-pack: QefBlobLoader::readFiles: Failed to get file content: CryptoAlgoOpenssl::decrypt: No key "
              "and initialisation vector are set\n");
    EXPECT_EQ(run("list " + q(out)).status, 0);
    r = run("extract " + q(out) + " absent " + q(dir_ / "x") + " --key-file " + q(dir_ / "test.key"));
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "qef-pack: QefBlobLoader::getFileContent: File not found\n");
    r = run("list " + q(dir_ / "nothing.qef"));
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "qef-pack: QefBlobLoader::QefBlobLoader: failed to open the qef file.\n");
    // This payload has five bytes, fewer than the 40 of the header id alone.
    r = run("list " + q(dir_ / "small.bin"));
    EXPECT_EQ(r.err, "qef-pack: QefBlobLoader::readHeader: Invalid blob size\n");
}

TEST_F(QefPackTest, BadDescriptionsAreRefusedWithTheirReason) {
    const json good = description(false);
    // Changes a copy, so each case differs from the good description in one point and the cases do
    // not affect each other.
    const auto with = [&](const std::function<void(json&)>& change) {
        json d = good;
        change(d);
        return d;
    };
    // The description is held as text rather than json because the first case cannot be parsed at
    // all.
    struct Case {
        std::string name;
        std::string text;
        std::string reason;  // the message after "qef-pack: <where>"
    };
    const std::vector<Case> cases = {
        {"not JSON", "{\"config\": {", "is not JSON: [json.exception.parse_error.101]"},
        {"not an object", "[]", ": must be a JSON object"},
        {"unknown member", with([](json& d) { d["file"] = json::array(); }).dump(), ": unknown member \"file\""},
        {"no config", with([](json& d) { d.erase("config"); }).dump(),
         ": \"config\" must be present and a JSON object"},
        {"config not an object", with([](json& d) { d["config"] = "x"; }).dump(),
         ": \"config\" must be present and a JSON object"},
        {"no files", with([](json& d) { d.erase("files"); }).dump(), ": \"files\" must be present and a JSON array"},
        {"header too long", with([](json& d) { d["headerId"] = std::string(41, 'h'); }).dump(),
         ": \"headerId\" is longer than 40 bytes"},
        {"entry not an object", with([](json& d) { d["files"][1] = "x"; }).dump(), ": files[1]: must be a JSON object"},
        {"entry without uid", with([](json& d) { d["files"][0].erase("uid"); }).dump(),
         ": files[0]: \"uid\" must be a non-empty string"},
        {"entry with unknown member", with([](json& d) { d["files"][2]["type"] = "model"; }).dump(),
         ": files[2]: unknown member \"type\""},
        {"entry without path", with([](json& d) { d["files"][0].erase("path"); }).dump(),
         ": files[0]: \"path\" must be a string"},
        {"flag not boolean", with([](json& d) { d["files"][0]["encrypted"] = "yes"; }).dump(),
         ": files[0]: \"encrypted\" must be true or false"},
        {"repeated uid", with([](json& d) { d["files"][3]["uid"] = "fpConfig"; }).dump(),
         ": files[3]: the uid \"fpConfig\" is given twice"},
        {"missing payload", with([](json& d) { d["files"][4]["path"] = "absent.bin"; }).dump(),
         "cannot read description " + (dir_ / "bad.json").string() + ": files[4]: the payload " +
             (dir_ / "absent.bin").string() + ": no such file"},
        {"encrypted without key", with([](json& d) { d["files"][0]["encrypted"] = true; }).dump(),
         ": files[0]: is encrypted, but no key was given (--key-file, or --key and --iv)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::ofstream(dir_ / "bad.json") << c.text;
        const ToolRun r = run("pack " + q(dir_ / "bad.json") + " " + q(dir_ / "bad.qef"));
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err.rfind("qef-pack: ", 0), 0u) << r.err;
        // Looks for the reason anywhere in the line, since the text before it includes the
        // temporary folder's path.
        EXPECT_NE(r.err.find(c.reason), std::string::npos) << r.err;
        // A refused description must not leave an output file, not even a partial one.
        EXPECT_FALSE(fs::exists(dir_ / "bad.qef"));
    }
    // An empty payload cannot be encrypted.
    const fs::path desc = describe(with([](json& d) { d["files"][2]["encrypted"] = true; }));
    // Entry 2 is the empty payload. The key is supplied so that the refusal can come from the
    // emptiness and not from a missing key.
    const ToolRun r = run("pack " + q(desc) + " " + q(dir_ / "bad.qef") + " --key-file " + q(dir_ / "test.key"));
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find(": files[2]: an encrypted payload cannot be empty"), std::string::npos) << r.err;
}

TEST_F(QefPackTest, CommandLineMistakesShowTheUsageAndNeverTheKey) {
    const std::string desc = q(describe(description(true)));
    const std::string out = q(dir_ / "m.qef");
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"", "qef-pack: no command given"},
        {"squash", "qef-pack: unknown command squash"},
        {"pack " + desc, "qef-pack: pack takes 2 arguments, not 1"},
        {"pack " + desc + " " + out + " --key " + kKey, "qef-pack: --key and --iv go together"},
        {"pack " + desc + " " + out + " --key-file k --key " + kKey + " --iv " + kIv,
         "qef-pack: give either --key-file or --key and --iv, not both"},
        {"pack " + desc + " " + out + " --frobnicate", "qef-pack: unknown option --frobnicate"},
        {"list " + out + " --key-file", "qef-pack: --key-file needs a value"},
    };
    for (const auto& [args, message] : cases) {
        SCOPED_TRACE(args);
        const ToolRun r = run(args);
        // Status 2 marks a wrong command line; failures of a well-formed command give 1.
        EXPECT_EQ(r.status, 2);
        // Searching backwards from position 0 can match only at the start, so this is a prefix
        // test; the usage text after it is left open.
        EXPECT_EQ(r.err.rfind(message + "\n\nUsage:\n", 0), 0u) << r.err;
        EXPECT_EQ(r.err.find(kKey), std::string::npos);
    }
    const ToolRun help = run("help");
    EXPECT_EQ(help.status, 0);
    EXPECT_NE(help.out.find("qef-pack pack DESCRIPTION OUTPUT"), std::string::npos);

    // A malformed vector is refused without echoing either value.
    const ToolRun bad = run("pack " + desc + " " + out + " --key " + kKey + " --iv " + kIv.substr(0, 30) + "zz");
    // The command line is well formed and only the value is bad, hence 1 and not 2. The 30 intact
    // digits are searched for below, because the full vector was never passed.
    EXPECT_EQ(bad.status, 1);
    EXPECT_EQ(bad.err.find(kKey), std::string::npos) << bad.err;
    EXPECT_EQ(bad.err.find(kIv.substr(0, 30)), std::string::npos) << bad.err;
}

TEST(QefWriterTest, BuildsContainersInProcessWithRepeatsAndSealedFiles) {
    Nivra::CryptoSettings::setAesKeyHex(kKey, kIv);
    NIVRA::QefReader::QefWriter writer({{"frameProcessorConfig", json::object()}}, "in-process");
    writer.addFile("a", {1, 2, 3});
    // The writer accepts a repeated uid, which the tool refuses in a description. Reading by uid
    // then gives the first payload, {1, 2, 3}.
    writer.addFile("a", {9, 9});
    writer.addFile("s", {4, 5, 6, 7}, true);
    const Bytes blob = writer.build();
    const QefBlobLoader loader(blob.data(), blob.size(), true);
    EXPECT_EQ(*loader.getFileContent("a"), (Bytes{1, 2, 3}));
    EXPECT_EQ(*loader.getFileContent("s"), (Bytes{4, 5, 6, 7}));
    // Index 2 shows that the repeated "a" kept its own entry in the map; the four sealed bytes are
    // padded to 16.
    EXPECT_EQ(loader.getFileMap()[2]["size"], 16);
    // One byte over the 40 that the header id may take.
    EXPECT_THROW(NIVRA::QefReader::QefWriter(json::object(), std::string(41, 'x')), std::invalid_argument);
    // This test has no fixture to clear the key for it.
    Nivra::CryptoSettings::clear();
}

}  // namespace
