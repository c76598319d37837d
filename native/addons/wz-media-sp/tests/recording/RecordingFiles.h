#pragma once
// What tests of recordings look at in the files they produce: the WAV header as the
// bytes stand, `sox --info` as a standard tool reads it, and the audio that
// miniaudio's decoders (WAV and MP3) recover.
#include <gtest/gtest.h>

#include <miniaudio.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

namespace Nivra::Testing {

using Bytes = std::vector<std::uint8_t>;

inline Bytes ReadBytes(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A folder of its own for each test, removed afterwards.
class TempDir {
public:
    TempDir() {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        std::string name = std::string(info->test_suite_name()) + "_" + info->name();
        for (auto& c : name) {
            if (c == '/') {
                c = '_';
            }
        }
        m_path = std::filesystem::temp_directory_path() / ("nivra-rec-" + std::to_string(::getpid())) / name;
        std::filesystem::remove_all(m_path);
        std::filesystem::create_directories(m_path);
    }
    ~TempDir() { std::filesystem::remove_all(m_path); }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& Path() const { return m_path; }
    std::filesystem::path operator/(const std::string& name) const { return m_path / name; }

private:
    std::filesystem::path m_path;
};

inline std::wstring Wide(const std::filesystem::path& path) {
    const std::string text = path.string();
    return std::wstring(text.begin(), text.end());  // test paths are ASCII
}

inline std::uint32_t Le32(const Bytes& b, std::size_t at) {
    return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (std::uint32_t{b[at + 3]} << 24);
}
inline std::uint16_t Le16(const Bytes& b, std::size_t at) {
    return static_cast<std::uint16_t>(b[at] | (b[at + 1] << 8));
}

// While it lives, no file of the process grows past `bytes`: writes beyond fail as
// on a full disk (EFBIG, the signal ignored), the part below the limit being taken.
class FileSizeLimit {
public:
    explicit FileSizeLimit(std::uint64_t bytes) {
        ::getrlimit(RLIMIT_FSIZE, &m_previous);
        m_previousHandler = ::signal(SIGXFSZ, SIG_IGN);
        Set(bytes);
    }
    ~FileSizeLimit() {
        ::setrlimit(RLIMIT_FSIZE, &m_previous);
        ::signal(SIGXFSZ, m_previousHandler);
    }
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

    void Set(std::uint64_t bytes) {
        rlimit limit = m_previous;
        limit.rlim_cur = static_cast<rlim_t>(bytes);
        EXPECT_EQ(::setrlimit(RLIMIT_FSIZE, &limit), 0);
    }
    void Lift() { ::setrlimit(RLIMIT_FSIZE, &m_previous); }

private:
    rlimit m_previous{};
    sighandler_t m_previousHandler = SIG_DFL;
};

struct WavHeader {
    bool valid = false;
    std::uint32_t riffSize = 0;
    std::uint32_t fmtSize = 0;
    std::uint16_t formatTag = 0;
    std::uint16_t channels = 0;
    std::uint32_t sampleRate = 0;
    std::uint32_t byteRate = 0;
    std::uint16_t blockAlign = 0;
    std::uint16_t bitsPerSample = 0;
    std::uint32_t dataSize = 0;
    Bytes data;  // the data chunk's bytes as far as the file holds them
};

// Walks the chunks of a RIFF/WAVE file.
inline WavHeader ParseWav(const std::filesystem::path& path) {
    WavHeader header;
    const Bytes b = ReadBytes(path);
    if (b.size() < 12 || std::memcmp(b.data(), "RIFF", 4) != 0 || std::memcmp(b.data() + 8, "WAVE", 4) != 0) {
        return header;
    }
    header.riffSize = Le32(b, 4);
    std::size_t at = 12;
    bool haveFmt = false;
    while (at + 8 <= b.size()) {
        const std::string id(reinterpret_cast<const char*>(b.data() + at), 4);
        const std::uint32_t size = Le32(b, at + 4);
        const std::size_t body = at + 8;
        if (id == "fmt " && body + 16 <= b.size()) {
            haveFmt = true;
            header.fmtSize = size;
            header.formatTag = Le16(b, body);
            header.channels = Le16(b, body + 2);
            header.sampleRate = Le32(b, body + 4);
            header.byteRate = Le32(b, body + 8);
            header.blockAlign = Le16(b, body + 12);
            header.bitsPerSample = Le16(b, body + 14);
        } else if (id == "data") {
            header.dataSize = size;
            const std::size_t end = std::min<std::size_t>(b.size(), body + size);
            header.data.assign(b.begin() + static_cast<std::ptrdiff_t>(body), b.begin() + static_cast<std::ptrdiff_t>(end));
            header.valid = haveFmt;
            return header;
        }
        at = body + size + (size & 1);
    }
    return header;
}

// `sox --info` of a file, by field ("Channels", "Sample Rate", "Duration", ...);
// empty when sox is not installed.
inline std::optional<std::map<std::string, std::string>> SoxInfo(const std::filesystem::path& path) {
    if (std::system("command -v sox > /dev/null 2>&1") != 0) {
        return std::nullopt;
    }
    const std::string command = "sox --info '" + path.string() + "' 2>&1";
    std::FILE* pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr) {
        return std::nullopt;
    }
    std::map<std::string, std::string> fields;
    std::array<char, 512> line{};
    while (std::fgets(line.data(), static_cast<int>(line.size()), pipe) != nullptr) {
        std::string text(line.data());
        const auto colon = text.find(':');
        if (colon == std::string::npos) {
            continue;
        }
        auto trim = [](std::string s) {
            const auto first = s.find_first_not_of(" \t\r\n");
            const auto last = s.find_last_not_of(" \t\r\n");
            return first == std::string::npos ? std::string() : s.substr(first, last - first + 1);
        };
        fields[trim(text.substr(0, colon))] = trim(text.substr(colon + 1));
    }
    ::pclose(pipe);
    return fields;
}

// The sample count that sox reports in its "Duration" field ("00:00:01.00 = 32000 samples ~ ...").
inline std::uint64_t SoxSamples(const std::map<std::string, std::string>& info) {
    const auto found = info.find("Duration");
    if (found == info.end()) {
        return 0;
    }
    const auto equals = found->second.find('=');
    return equals == std::string::npos ? 0 : std::stoull(found->second.substr(equals + 1));
}

// Checks the file with sox when it is there, and says so when it is not.
inline void ExpectSoxReads(const std::filesystem::path& path, unsigned channels, unsigned rate,
                           std::uint64_t frames) {
    const auto info = SoxInfo(path);
    if (!info) {
        std::printf("[ SKIPPED  ] sox is not installed: the standard-tool check of %s was left out\n",
                    path.string().c_str());
        return;
    }
    EXPECT_EQ(info->count("Channels") ? info->at("Channels") : "", std::to_string(channels));
    EXPECT_EQ(info->count("Sample Rate") ? info->at("Sample Rate") : "", std::to_string(rate));
    EXPECT_EQ(SoxSamples(*info), frames);
}

struct Decoded {
    bool ok = false;
    std::uint32_t channels = 0;
    std::uint32_t sampleRate = 0;
    std::vector<float> samples;  // interleaved
    std::uint64_t Frames() const { return channels == 0 ? 0 : samples.size() / channels; }
};

// Decodes a WAV or MP3 file to float samples in its own channel count and rate.
inline Decoded DecodeFile(const std::filesystem::path& path) {
    Decoded decoded;
    ma_decoder_config config = ma_decoder_config_init(ma_format_f32, 0, 0);
    ma_decoder decoder;
    if (ma_decoder_init_file(path.string().c_str(), &config, &decoder) != MA_SUCCESS) {
        return decoded;
    }
    decoded.channels = decoder.outputChannels;
    decoded.sampleRate = decoder.outputSampleRate;
    std::vector<float> chunk(4096 * decoded.channels);
    for (;;) {
        ma_uint64 read = 0;
        const ma_result result = ma_decoder_read_pcm_frames(&decoder, chunk.data(), 4096, &read);
        decoded.samples.insert(decoded.samples.end(), chunk.begin(), chunk.begin() + static_cast<std::ptrdiff_t>(read * decoded.channels));
        if (result != MA_SUCCESS || read == 0) {
            break;
        }
    }
    ma_decoder_uninit(&decoder);
    decoded.ok = true;
    return decoded;
}

}  // namespace Nivra::Testing
