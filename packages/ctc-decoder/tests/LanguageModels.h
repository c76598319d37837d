#pragma once
// Builds small binary language models from ARPA text with the project's own
// builder, at test time.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <unistd.h>

namespace NIVRA::CTC::testing {

inline std::string buildLanguageModel(const std::string& arpa, const std::string& options = "") {
    const auto dir = std::filesystem::temp_directory_path() /
                     ("ctc-lm-" + std::to_string(getpid()) + "-" + std::to_string(std::hash<std::string>{}(arpa + options)));
    std::filesystem::create_directories(dir);
    const auto arpaPath = dir / "model.arpa";
    const auto binaryPath = dir / "model.bin";
    std::ofstream(arpaPath) << arpa;
    const std::string command = std::string(NIVRA_LM_BUILD_PATH) + " " + options + " " + arpaPath.string() + " " +
                                binaryPath.string() + " 2>" + (dir / "log").string();
    EXPECT_EQ(std::system(command.c_str()), 0) << command;
    std::ifstream in(binaryPath, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::filesystem::remove_all(dir);
    return bytes;
}

// log10 values chosen by hand; <s> has the usual -99 as a predicted word.
inline const char* kCharacterArpa = R"(
\data\
ngram 1=6
ngram 2=3

\1-grams:
-1.0	<unk>	0
-99	<s>	-0.25
-0.5	</s>	0
-0.6	a	-0.1
-0.9	b	-0.2
-1.2	c	-0.3

\2-grams:
-0.2	<s> a
-0.05	a b
-1.5	b a

\end\
)";

// A word model over the letters a, b and z: "zz" cannot be spelt by an
// alphabet without z.
inline const char* kWordArpa = R"(
\data\
ngram 1=6
ngram 2=1

\1-grams:
-1.0	<unk>	0
-99	<s>	0
-0.7	</s>	0
-0.3	ab	0
-0.6	b	0
-0.8	zz	0

\2-grams:
-0.1	<s> ab

\end\
)";

}  // namespace NIVRA::CTC::testing
