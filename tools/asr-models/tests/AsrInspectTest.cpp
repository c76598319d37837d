// nivra-asr-inspect on the fixture container that asr_pack.py packed at build time:
// the entries each set of features reads, the geometry of the template, and the
// failure of a feature whose entries the container lacks.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <array>
#include <cstdio>
#include <string>

namespace {

struct Inspection {
    int status;
    std::string out;  // standard output, then standard error
};

// Runs the tool through a shell, so one options string can hold several arguments. The redirection
// 2>&1 puts error output into the same pipe, so a failure message can be compared through out.
Inspection inspect(const std::string& options) {
    const std::string command =
        std::string(NIVRA_ASR_INSPECT) + " " + NIVRA_ASR_FIXTURE_CONTAINER + " " + options + " 2>&1";
    std::FILE* pipe = popen(command.c_str(), "r");
    EXPECT_NE(pipe, nullptr);
    Inspection run{-1, ""};
    std::array<char, 4096> buffer{};
    // The pipe is read until fread returns 0, at the end of the output. Closing it earlier could
    // stop the tool in the middle of a write and change its status.
    while (std::size_t n = std::fread(buffer.data(), 1, buffer.size(), pipe)) {
        run.out.append(buffer.data(), n);
    }
    const int status = pclose(pipe);
    // A tool ended by a signal has no exit code. It gets -1, which equals none of the statuses 0,
    // 1 and 2 that the tests expect.
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

bool has(const Inspection& run, const std::string& text) {
    return run.out.find(text) != std::string::npos;
}

TEST(AsrInspect, ListsTheEntriesOfTheFeaturesAndTheGeometry) {
    const Inspection plain = inspect("");
    ASSERT_EQ(plain.status, 0) << plain.out;
    EXPECT_TRUE(has(plain, "entries read:\n  fpConfig\n  acousticModel: ONNX on CPU, ")) << plain.out;
    EXPECT_TRUE(has(plain, "\n  lmAsrVocab: 8 lines\n  lmAsr: ")) << plain.out;
    EXPECT_FALSE(has(plain, "vadModel")) << plain.out;
    // The figures agree with each other: 16000 samples at 16000 Hz last one second, which is 25
    // output frames of 0.04 s.
    EXPECT_TRUE(has(plain,
                    "geometry:\n"
                    "  network rate: 16000 Hz\n"
                    "  chunk samples: 16000\n"
                    "  window samples: 40000\n"
                    "  output frames per chunk: 25\n"
                    "  output frames per chunk with future: 38\n"
                    "  decoder delay: 2 output frames of 0.04 s\n"
                    "  beam size: 32\n"))
        << plain.out;
    EXPECT_FALSE(has(plain, "voice frames")) << plain.out;

    // The fixture carries the committed speller's entries.
    const Inspection withVocabulary = inspect("--custom-vocabulary nivra");
    ASSERT_EQ(withVocabulary.status, 0) << withVocabulary.out;
    EXPECT_TRUE(has(withVocabulary, "\n  cvStopWords: ")) << withVocabulary.out;
    for (const char* network : {"cvAspEmbeddingModel", "cvAspEncoderModel", "cvAspDecoderModel"})
        EXPECT_TRUE(has(withVocabulary, std::string("\n  ") + network + ": ONNX on CPU, ")) << withVocabulary.out;

    const Inspection vad = inspect("--vad");
    ASSERT_EQ(vad.status, 0) << vad.out;
    EXPECT_TRUE(has(vad, "\n  vadModel: ONNX on CPU, ")) << vad.out;
    // At 16000 Hz a frame of 15 ms has 240 samples, so the window of 40000 samples holds 166 whole
    // frames.
    EXPECT_TRUE(has(vad, "  voice frames (15 ms): past 66, past and chunk 133, window 166\n")) << vad.out;
}

TEST(AsrInspect, ReportsTheChainOfAMissingEntry) {
    const Inspection run = inspect("--pc");
    EXPECT_EQ(run.status, 1);
    // The whole output is compared, so this also requires that no part of the entry list is
    // printed before the failure.
    EXPECT_EQ(run.out,
              "nivra-asr-inspect: Error reading frame processor configs: Error reading file as vector: "
              "QefConfigReader::getFpFileConfigByName: Failed to get config by name: "
              "QefConfigReader::getFpFileConfigByName: No config with name: pcAdditionalWords\n");
    // Status 2 marks a wrong command line, status 1 a run that failed.
    EXPECT_EQ(inspect("--no-such-option").status, 2);
}

}  // namespace
