// ctc-decode: the speech decoder's beam search over a probability matrix, so
// that decoding can be tried without a network.
//
//   ctc-decode --vocabulary labels.txt --probs matrix.{txt,npy} [options]
//
// The vocabulary has one label per line, the line's text exactly (a line with
// one space is the space label, an empty line is usually the blank). A text
// matrix has one frame per line, one value per label; a .npy matrix is a 2-D
// float32 or float64 array in C order.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <fstream>
#include <iomanip>
#include <iostream>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "ctc-decoder/CtcDecoderState.h"
#include "ctc-decoder/Scorer.h"
#include "tool-support/ToolMain.h"

namespace {

using Matrix = std::vector<std::vector<double>>;

// Filled by parse and only read afterwards. The defaults here are repeated as text in usage(), so
// the two must change together.
struct Options {
    std::string vocabulary;
    std::string probs;
    std::string lm;
    double alpha = 0.5;
    double beta = 1.0;
    std::size_t beam = 32;
    double cutoffProb = 1.0;
    std::size_t cutoffTopN = 40;
    // Negative means not given, and main then takes the last label. parse refuses a negative index
    // from the command line, so -1 comes only from this default.
    long blank = -1;
    bool logInput = false;
    std::size_t top = 5;
};

// Returns the exit status, so main can return the call itself.
int usage() {
    std::cerr << "usage: ctc-decode --vocabulary FILE --probs FILE [options]\n"
                 "  --lm FILE          binary language model (see nivra-lm-build)\n"
                 "  --alpha A          language-model weight (0.5)\n"
                 "  --beta B           bonus per scored word or character (1.0)\n"
                 "  --beam N           beams kept per frame (32)\n"
                 "  --cutoff-prob P    cumulative probability of a frame's candidates (1.0: no cut)\n"
                 "  --cutoff-top-n N   most candidates per frame (40)\n"
                 "  --blank I          index of the blank label (the last label)\n"
                 "  --log-input        the matrix holds natural-log probabilities\n"
                 "  --top K            beams to print (5)\n";
    return 2;
}

// The exception passes through the readers up to runTool in main, so no reader has to hand back an
// error value.
[[noreturn]] void fail(const std::string& message) { throw std::runtime_error(message); }

std::string readAll(const std::string& path) {
    // Binary mode keeps the bytes unchanged, which the .npy matrix and the language model need.
    std::ifstream in(path, std::ios::binary);
    if (!in) fail("cannot open " + path);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) fail("cannot read " + path);
    return bytes;
}

// A label's index is its line number counted from 0, so empty lines must stay. The text "a\nb\n\n"
// gives three labels, the last one empty. At least one label is guaranteed on return, and readNpy
// relies on that when it divides by the column count.
std::vector<std::string> readVocabulary(const std::string& path) {
    std::vector<std::string> labels;
    std::istringstream lines(readAll(path));
    std::string line;
    while (std::getline(lines, line)) {
        // A file with CRLF line ends would otherwise carry the carriage return into each label and
        // into the printed text.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        labels.push_back(line);
    }
    if (labels.empty()) fail(path + " holds no label");
    return labels;
}

// Turns each line with values into one frame and skips blank lines. The number of values in a line
// is not compared with the labels here, unlike in readNpy.
Matrix readText(const std::string& bytes) {
    Matrix matrix;
    std::istringstream lines(bytes);
    std::string line;
    while (std::getline(lines, line)) {
        std::istringstream values(line);
        std::vector<double> frame;
        double value;
        while (values >> value) frame.push_back(value);
        // The loop stops at the end of the line or at a word that is no number. For "0.2 x" it
        // stops before the x, the end is not reached and the matrix is refused.
        if (!values.eof()) fail("a frame holds something that is not a number: " + line);
        if (!frame.empty()) matrix.push_back(std::move(frame));
    }
    return matrix;
}

// A 2-D little-endian float32 or float64 array in C order, one column per label.
Matrix readNpy(const std::string& bytes, const std::string& path, std::size_t labels) {
    // Ten bytes are the six of the magic, two of the version and two of the header length, so the
    // reads of bytes 6 to 9 below stay inside the data.
    if (bytes.size() < 10 || bytes.compare(0, 6, "\x93NUMPY") != 0) fail(path + " is not a .npy file");
    const auto major = static_cast<unsigned char>(bytes[6]);
    std::size_t headerLength = 0;
    std::size_t offset = 0;
    if (major == 1) {
        // The length is little-endian: the bytes 0x76 0x00 give 118. The casts to unsigned char
        // keep a byte above 127 from being sign-extended into the upper bits.
        headerLength = static_cast<unsigned char>(bytes[8]) | (static_cast<std::size_t>(static_cast<unsigned char>(bytes[9])) << 8);
        offset = 10;
    } else if (major == 2 || major == 3) {
        // These versions store the length in four bytes, at 8 to 11, so two more bytes must exist
        // before they are read.
        if (bytes.size() < 12) fail(path + " is cut short");
        for (int i = 0; i < 4; ++i) headerLength |= static_cast<std::size_t>(static_cast<unsigned char>(bytes[8 + i])) << (8 * i);
        offset = 12;
    } else {
        fail(path + ": unknown .npy version");
    }
    // Has to come before the header is cut out and before the data size is computed below, where
    // an unsigned subtraction would wrap if the header ran past the end.
    if (offset + headerLength > bytes.size()) fail(path + " is cut short");
    const std::string header = bytes.substr(offset, headerLength);
    std::size_t width = 0;
    if (header.find("'<f4'") != std::string::npos) width = 4;
    if (header.find("'<f8'") != std::string::npos) width = 8;
    if (width == 0) fail(path + ": only little-endian float32 or float64 arrays are read");
    if (header.find("'fortran_order': False") == std::string::npos) fail(path + ": only C-order arrays are read");
    const std::size_t open = header.find("'shape': (");
    if (open == std::string::npos) fail(path + ": no shape");
    // Ten is the length of the text searched for, so reading starts at the first digit after the
    // bracket.
    std::istringstream shape(header.substr(open + 10));
    std::size_t rows = 0;
    std::size_t cols = 0;
    char comma = 0;
    // A shape such as (6,) gives rows and the comma, then fails at the closing bracket and is
    // refused.
    if (!(shape >> rows >> comma >> cols) || comma != ',') fail(path + ": the array is not two-dimensional");
    // Checked before the rows are made: a shape of no column would size them from
    // the header alone.
    if (cols != labels) {
        fail(path + ": " + std::to_string(cols) + " columns for " + std::to_string(labels) + " labels");
    }
    const std::size_t data = offset + headerLength;
    // Divides instead of multiplying rows, cols and width, because a product from a forged header
    // could wrap and pass. With 48 data bytes, width 8 and 3 columns, 48 / 8 / 3 allows 2 rows.
    // The divisor is not zero, since cols equals the number of labels by now.
    if (rows > (bytes.size() - data) / width / cols) fail(path + " holds fewer values than its shape");
    Matrix matrix(rows, std::vector<double>(cols));
    const char* p = bytes.data() + data;
    for (std::size_t r = 0; r < rows; ++r) {
        // The pointer runs on across row ends, which matches C order: the last index changes
        // fastest.
        for (std::size_t c = 0; c < cols; ++c, p += width) {
            if (width == 4) {
                float v;
                // Copied byte by byte because the position in the string need not be aligned for a
                // float. The value is then widened to double.
                std::memcpy(&v, p, 4);
                matrix[r][c] = v;
            } else {
                std::memcpy(&matrix[r][c], p, 8);
            }
        }
    }
    return matrix;
}

// Returns false for an unknown option, a missing or bad value, or when the vocabulary or the
// matrix is not named. An option that needs a value but stands last fails its hasValue test and
// falls through to the final else.
bool parse(int argc, char** argv, Options& options) {
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        const bool hasValue = i + 1 < argc;
        // Converts the next argument by the type of the field it is given. It advances the loop's
        // own index, so it may be called only after hasValue and once per option.
        auto number = [&](auto& out) {
            char* end = nullptr;
            const std::string text = argv[++i];
            if constexpr (std::is_same_v<std::decay_t<decltype(out)>, double>) {
                out = std::strtod(text.c_str(), &end);
            } else if constexpr (std::is_same_v<std::decay_t<decltype(out)>, long>) {
                out = std::strtol(text.c_str(), &end, 10);
            } else {
                // strtoull accepts a minus sign and wraps the result, so "-1" would become a huge
                // count.
                if (text.empty() || text[0] == '-') return false;
                out = std::strtoull(text.c_str(), &end, 10);
            }
            // The whole text must be a number: "32x" leaves end at the x. An empty text also
            // leaves end at a terminator, hence the separate test.
            return !text.empty() && *end == '\0';
        };
        bool ok = true;
        if (arg == "--vocabulary" && hasValue) options.vocabulary = argv[++i];
        else if (arg == "--probs" && hasValue) options.probs = argv[++i];
        else if (arg == "--lm" && hasValue) options.lm = argv[++i];
        else if (arg == "--alpha" && hasValue) ok = number(options.alpha);
        else if (arg == "--beta" && hasValue) ok = number(options.beta);
        else if (arg == "--beam" && hasValue) ok = number(options.beam) && options.beam > 0;
        else if (arg == "--cutoff-prob" && hasValue) ok = number(options.cutoffProb) && options.cutoffProb > 0;
        else if (arg == "--cutoff-top-n" && hasValue) ok = number(options.cutoffTopN);
        else if (arg == "--blank" && hasValue) ok = number(options.blank) && options.blank >= 0;
        else if (arg == "--top" && hasValue) ok = number(options.top);
        else if (arg == "--log-input") options.logInput = true;
        else ok = false;
        if (!ok) return false;
    }
    return !options.vocabulary.empty() && !options.probs.empty();
}

}  // namespace

int main(int argc, char** argv) {
    Options options;
    if (!parse(argc, argv, options)) return usage();
    // Only the work after parsing runs inside runTool. Usage errors leave before it with status 2.
    return NIVRA::Tools::runTool("ctc-decode", [&] {
        // The labels are read first because readNpy checks the column count against them before it
        // allocates.
        const std::vector<std::string> vocabulary = readVocabulary(options.vocabulary);
        const std::string bytes = readAll(options.probs);
        // The size test keeps the subtraction from wrapping on a short name. A file called just
        // ".npy" is read as text.
        const bool npy = options.probs.size() > 4 && options.probs.compare(options.probs.size() - 4, 4, ".npy") == 0;
        const Matrix probs = npy ? readNpy(bytes, options.probs, vocabulary.size()) : readText(bytes);
        // With three labels and no --blank, the blank is index 2.
        const std::size_t blank = options.blank < 0 ? vocabulary.size() - 1 : static_cast<std::size_t>(options.blank);

        std::shared_ptr<const NIVRA::CTC::Scorer> scorer;
        // Declared outside the block so that the bytes whose address the scorer receives are still
        // there while the beams are decoded.
        std::string model;
        if (!options.lm.empty()) {
            model = readAll(options.lm);
            scorer = std::make_shared<NIVRA::CTC::Scorer>(options.alpha, options.beta, model.data(), model.size(),
                                                          vocabulary);
        }
        NIVRA::CTC::CtcDecoderState state(vocabulary, vocabulary, options.beam, options.cutoffProb,
                                          options.cutoffTopN, blank, options.logInput ? 1 : 0, scorer, nullptr);
        // The whole matrix goes in as one piece, and the beams are asked for only after it.
        state.advance(probs);
        const auto beams = state.topBeams();
        std::cout << probs.size() << " frames, " << vocabulary.size() << " labels, " << beams.size() << " beams\n";
        // With --top 0 only the summary line above is printed.
        for (std::size_t i = 0; i < beams.size() && i < options.top; ++i) {
            std::string text;
            for (const int token : beams[i].tokens) text += vocabulary[static_cast<std::size_t>(token)];
            std::cout << i + 1 << "\t" << std::fixed << std::setprecision(4) << beams[i].score << "\t\"" << text
                      << "\"\t";
            // Each token is printed as its label index and its time step: tokens 0 and 1 at steps
            // 3 and 7 give "0@3 1@7".
            for (std::size_t t = 0; t < beams[i].tokens.size(); ++t) {
                std::cout << (t ? " " : "") << beams[i].tokens[t] << "@" << beams[i].timesteps[t];
            }
            std::cout << "\n";
        }
        return 0;
    });
}
