/*
 * Builds the output in a temporary file and swaps it in at the end. The constructor writes a
 * header for zero data bytes to reserve its place, write appends converted samples and counts
 * them, and commit goes back to fill in the real sizes. m_file is set while the file is open and
 * m_temporary while there is one to remove; discard relies on both to clean up after a failed
 * write or commit.
 */
#include "WavFileWriter.h"

#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <stdexcept>
#include <string>
#include <system_error>

namespace NIVRA::Clean {

namespace fs = std::filesystem;

namespace {

constexpr std::size_t kHeaderSize = 44;

// Low byte first on any host: 48000 is 0xBB80 and goes out in four bytes as 80 BB 00 00.
void putLe(unsigned char* at, std::uint32_t value, int count) {
    for (int i = 0; i < count; ++i) {
        at[i] = static_cast<unsigned char>(value >> (8 * i));
    }
}

// The header of a mono 16-bit PCM file holding the given number of data bytes.
std::vector<unsigned char> header(std::uint32_t sampleRate, std::uint32_t dataBytes) {
    std::vector<unsigned char> bytes(kHeaderSize);
    std::memcpy(&bytes[0], "RIFF", 4);
    // The RIFF size leaves out the first 8 bytes of the file: 44 - 8 = 36, plus the data.
    putLe(&bytes[4], 36 + dataBytes, 4);
    std::memcpy(&bytes[8], "WAVEfmt ", 8);
    putLe(&bytes[16], 16, 4);
    putLe(&bytes[20], 1, 2);  // PCM
    putLe(&bytes[22], 1, 2);  // mono
    putLe(&bytes[24], sampleRate, 4);
    putLe(&bytes[28], sampleRate * 2, 4);
    putLe(&bytes[32], 2, 2);
    putLe(&bytes[34], 16, 2);
    std::memcpy(&bytes[36], "data", 4);
    putLe(&bytes[40], dataBytes, 4);
    return bytes;
}

}  // namespace

WavFileWriter::WavFileWriter(const fs::path& path, std::uint32_t sampleRate) : m_path(path), m_sampleRate(sampleRate) {
    // In the output's own folder, so that commit can rename without crossing file systems; mkstemp
    // replaces the six X in place.
    std::string pattern = path.string() + ".partial-XXXXXX";
    const int fd = ::mkstemp(pattern.data());
    if (fd < 0) {
        fail(std::strerror(errno));
    }
    m_temporary = pattern;
    // mkstemp makes the file private; the output gets the mode of any new file.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    ::fchmod(fd, 0666 & ~mask);
    m_file = ::fdopen(fd, "wb");
    if (m_file == nullptr) {
        // Saved first, because close and the removal in discard can change errno.
        const int error = errno;
        ::close(fd);
        discard();
        fail(std::strerror(error));
    }
    try {
        put(header(sampleRate, 0).data(), kHeaderSize);
    } catch (...) {
        // The destructor does not run when the constructor throws, so the cleanup has to happen
        // here.
        discard();
        throw;
    }
}

WavFileWriter::~WavFileWriter() {
    discard();
}

void WavFileWriter::fail(const std::string& reason) const {
    throw std::runtime_error("cannot write output file '" + m_path.string() + "': " + reason);
}

void WavFileWriter::put(const void* data, std::size_t size) {
    if (std::fwrite(data, 1, size, m_file) != size) {
        fail(std::strerror(errno));
    }
}

void WavFileWriter::discard() {
    if (m_file != nullptr) {
        std::fclose(m_file);
        m_file = nullptr;
    }
    if (!m_temporary.empty()) {
        std::error_code ignored;
        fs::remove(m_temporary, ignored);
        m_temporary.clear();
    }
}

void WavFileWriter::write(const float* samples, std::size_t count) {
    if (m_file == nullptr) {
        fail("the file is already complete");
    }
    if (count == 0) {
        return;
    }
    // m_samples never exceeds kMaxSamples, so this difference cannot wrap, whereas m_samples +
    // count could. The limit also keeps the 32-bit sizes in the header from overflowing.
    if (count > kMaxSamples - m_samples) {
        fail("it would hold more than the " + std::to_string(kMaxSamples) +
             " samples (4 GiB) that a WAV file can hold");
    }
    m_bytes.resize(count * 2);
    for (std::size_t i = 0; i < count; ++i) {
        putLe(&m_bytes[2 * i], static_cast<std::uint16_t>(toPcm16(samples[i])), 2);
    }
    put(m_bytes.data(), m_bytes.size());
    m_samples += count;
}

void WavFileWriter::commit() {
    if (m_file == nullptr) {
        fail("the file is already complete");
    }
    const std::vector<unsigned char> complete = header(m_sampleRate, static_cast<std::uint32_t>(m_samples * 2));
    if (std::fseek(m_file, 0, SEEK_SET) != 0) {
        fail(std::strerror(errno));
    }
    put(complete.data(), complete.size());
    // Errors of delayed writes (a full disk) show only when the data reaches the disk.
    if (std::fflush(m_file) != 0 || ::fsync(::fileno(m_file)) != 0) {
        fail(std::strerror(errno));
    }
    // Cleared before fclose, which ends the stream even when it reports an error; discard would
    // otherwise close it a second time.
    std::FILE* file = m_file;
    m_file = nullptr;
    if (std::fclose(file) != 0) {
        fail(std::strerror(errno));
    }
    std::error_code error;
    fs::rename(m_temporary, m_path, error);
    if (error) {
        fail(error.message());
    }
    // Until the rename succeeds the name stays set, so that the destructor removes the file.
    m_temporary.clear();
}

std::int16_t WavFileWriter::toPcm16(float sample) {
    if (std::isnan(sample)) {
        return 0;
    }
    const float scaled = std::round(sample * 32768.0f);
    // Clamped before the cast, since converting an out-of-range float to an integer is undefined:
    // 0.5 gives 16384, but 1.0 scales to 32768 and becomes 32767.
    if (scaled >= 32767.0f) {
        return 32767;
    }
    if (scaled <= -32768.0f) {
        return -32768;
    }
    return static_cast<std::int16_t>(scaled);
}

}  // namespace NIVRA::Clean
