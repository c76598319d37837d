/*
 * Translates between Windows wave descriptions and the internal Format, and between PCM or float
 * bytes and float samples, the common form in which audio is mixed down, resampled and generated.
 * Encode and Decode trust the Format they are given, so one that comes from a client passes
 * through FormatFromWave first, which accepts just the layouts they handle. The recorder keeps the
 * latest encoded bytes in a ring and can copy the whole stream to a WAV file whose header is
 * rewritten as it grows. The generator keeps its position between calls, so consecutive buffers
 * join without a break; its WAV input is decoded to mono up front.
 */
#include "Machine.h"

#include "MediaFiles/WavDataChunk.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>

namespace sim::detail {

std::optional<Format> FormatFromWave(const WAVEFORMATEX* wave) {
    if (wave == nullptr || wave->nChannels == 0 || wave->nSamplesPerSec == 0) {
        return std::nullopt;
    }
    Format format;
    format.sampleRate = wave->nSamplesPerSec;
    format.channels = wave->nChannels;
    format.bitsPerSample = wave->wBitsPerSample;
    // Without the extensible form there is no separate count of valid bits, so the whole container
    // is taken as valid.
    format.validBitsPerSample = wave->wBitsPerSample;
    format.extensible = false;
    if (wave->wFormatTag == WAVE_FORMAT_PCM) {
        format.isFloat = false;
    } else if (wave->wFormatTag == WAVE_FORMAT_IEEE_FLOAT) {
        format.isFloat = true;
    } else if (wave->wFormatTag == WAVE_FORMAT_EXTENSIBLE && wave->cbSize >= 22) {
        // The cast is sound only after the cbSize test: 22 is the number of bytes the extensible
        // structure adds to WAVEFORMATEX.
        const auto* extensible = reinterpret_cast<const WAVEFORMATEXTENSIBLE*>(wave);
        format.extensible = true;
        format.validBitsPerSample = extensible->Samples.wValidBitsPerSample;
        if (extensible->SubFormat == KSDATAFORMAT_SUBTYPE_PCM) {
            format.isFloat = false;
        } else if (extensible->SubFormat == KSDATAFORMAT_SUBTYPE_IEEE_FLOAT) {
            format.isFloat = true;
        } else {
            return std::nullopt;
        }
    } else {
        return std::nullopt;
    }
    // Float must be 32 bits wide and fully used. Integers may leave low bits unused, such as 24
    // valid bits in a 32-bit container, but not claim more than the container has.
    const bool supported = format.isFloat ? format.bitsPerSample == 32 && format.validBitsPerSample == 32
                                          : (format.bitsPerSample == 16 || format.bitsPerSample == 24 ||
                                             format.bitsPerSample == 32) &&
                                                format.validBitsPerSample <= format.bitsPerSample;
    // The block size must agree with channels and width, because buffer sizes are computed from
    // it: 24-bit stereo needs 6 bytes.
    if (!supported || wave->nBlockAlign != BlockAlignOf(format)) {
        return std::nullopt;
    }
    return format;
}

WAVEFORMATEXTENSIBLE WaveFromFormat(const Format& format) {
    WAVEFORMATEXTENSIBLE wave{};
    const UINT32 blockAlign = BlockAlignOf(format);
    wave.Format.wFormatTag =
        format.extensible ? WAVE_FORMAT_EXTENSIBLE : (format.isFloat ? WAVE_FORMAT_IEEE_FLOAT : WAVE_FORMAT_PCM);
    wave.Format.nChannels = format.channels;
    wave.Format.nSamplesPerSec = format.sampleRate;
    wave.Format.nBlockAlign = static_cast<WORD>(blockAlign);
    // Multiplied in 64 bits, then narrowed to the field's width. 32-bit stereo at 48000 Hz gives 8
    // * 48000 = 384000.
    wave.Format.nAvgBytesPerSec = static_cast<DWORD>(std::uint64_t{blockAlign} * format.sampleRate);
    wave.Format.wBitsPerSample = format.bitsPerSample;
    wave.Format.cbSize = format.extensible ? 22 : 0;
    if (format.extensible) {
        wave.Samples.wValidBitsPerSample = format.validBitsPerSample;
        // Speakers are named for mono and stereo; other channel counts get a mask of 0, which
        // assigns no positions.
        wave.dwChannelMask = format.channels == 1   ? SPEAKER_FRONT_CENTER
                             : format.channels == 2 ? SPEAKER_FRONT_LEFT | SPEAKER_FRONT_RIGHT
                                                    : 0;
        wave.SubFormat = format.isFloat ? KSDATAFORMAT_SUBTYPE_IEEE_FLOAT : KSDATAFORMAT_SUBTYPE_PCM;
    }
    return wave;
}

// The extensible flag is left out: two descriptions of the same samples count as equal even if one
// uses the longer structure.
bool SameFormat(const Format& a, const Format& b) {
    return a.isFloat == b.isFloat && a.bitsPerSample == b.bitsPerSample &&
           a.validBitsPerSample == b.validBitsPerSample && a.sampleRate == b.sampleRate && a.channels == b.channels;
}

UINT32 BlockAlignOf(const Format& format) { return UINT32{format.channels} * (format.bitsPerSample / 8u); }

void Encode(const float* in, std::size_t samples, const Format& format, BYTE* out) {
    for (std::size_t i = 0; i < samples; ++i) {
        const float value = std::clamp(in[i], -1.0f, 1.0f);
        if (format.isFloat) {
            // Copies the input, not the clamped value, so float output keeps samples beyond -1 to
            // 1. The integer branches need the clamp, or the scaled value would overflow.
            std::memcpy(out + i * 4, &in[i], 4);
        } else if (format.bitsPerSample == 16) {
            // Scaling by 32767 keeps +1 within range; the lowest value written is therefore
            // -32767, not -32768.
            const auto sample = static_cast<std::int16_t>(std::lrint(value * 32767.0f));
            std::memcpy(out + i * 2, &sample, 2);
        } else if (format.bitsPerSample == 24) {
            const auto sample = static_cast<std::int32_t>(std::lrint(value * 8388607.0f));
            // Stored low byte first: +1 becomes 0x7FFFFF and is written as FF FF 7F.
            out[i * 3] = static_cast<BYTE>(sample);
            out[i * 3 + 1] = static_cast<BYTE>(sample >> 8);
            out[i * 3 + 2] = static_cast<BYTE>(sample >> 16);
        } else {
            // Computed in double because a float cannot hold 2147483647: it would round up to
            // 2147483648, which does not fit the sample.
            const auto sample = static_cast<std::int32_t>(std::llrint(static_cast<double>(value) * 2147483647.0));
            std::memcpy(out + i * 4, &sample, 4);
        }
    }
}

void Decode(const BYTE* in, std::size_t samples, const Format& format, float* out) {
    for (std::size_t i = 0; i < samples; ++i) {
        if (format.isFloat) {
            std::memcpy(&out[i], in + i * 4, 4);
        } else if (format.bitsPerSample == 16) {
            std::int16_t sample;
            std::memcpy(&sample, in + i * 2, 2);
            // Divides by 32768, so -32768 gives exactly -1 and the result stays below +1. A
            // full-scale sample from Encode comes back as 32767/32768, not as 1.
            out[i] = static_cast<float>(sample) / 32768.0f;
        } else if (format.bitsPerSample == 24) {
            // The three bytes are placed at the top of the word and shifted down again, which
            // carries the sign along. FF FF FF becomes 0xFFFFFF00 and then -1.
            const std::int32_t sample =
                static_cast<std::int32_t>(static_cast<std::uint32_t>(in[i * 3]) << 8 |
                                          static_cast<std::uint32_t>(in[i * 3 + 1]) << 16 |
                                          static_cast<std::uint32_t>(in[i * 3 + 2]) << 24) >>
                8;
            out[i] = static_cast<float>(sample) / 8388608.0f;
        } else {
            std::int32_t sample;
            std::memcpy(&sample, in + i * 4, 4);
            out[i] = static_cast<float>(static_cast<double>(sample) / 2147483648.0);
        }
    }
}

// Resamples by picking the input frame at or before each output time, without interpolation. Going
// from 44100 to 48000 Hz, 441 frames become 480 and output frame 1 repeats input frame 0.
// fromChannels must not be 0, nor fromRate when the rates differ.
std::vector<float> Convert(const std::vector<float>& in, WORD fromChannels, DWORD fromRate, WORD toChannels,
                           DWORD toRate) {
    const std::size_t inFrames = in.size() / fromChannels;
    const std::size_t outFrames =
        fromRate == toRate ? inFrames : static_cast<std::size_t>(std::uint64_t{inFrames} * toRate / fromRate);
    std::vector<float> out(outFrames * toChannels);
    for (std::size_t frame = 0; frame < outFrames; ++frame) {
        const std::size_t source =
            fromRate == toRate ? frame : static_cast<std::size_t>(std::uint64_t{frame} * fromRate / toRate);
        // The index is held to the last input frame. With empty input there are no output frames,
        // so inFrames - 1 is not evaluated.
        const float* from = &in[std::min(source, inFrames - 1) * fromChannels];
        for (WORD channel = 0; channel < toChannels; ++channel) {
            float value;
            if (fromChannels == toChannels) {
                value = from[channel];
            } else {
                // When the channel counts differ, each output channel gets the average of all
                // inputs: stereo 0.2 and 0.6 give 0.4, and mono is copied to every channel.
                value = 0.0f;
                for (WORD c = 0; c < fromChannels; ++c) {
                    value += from[c];
                }
                value /= static_cast<float>(fromChannels);
            }
            out[frame * toChannels + channel] = value;
        }
    }
    return out;
}

std::shared_ptr<const std::vector<float>> ReadWavMono(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (bytes.size() < 12 || std::memcmp(bytes.data(), "RIFF", 4) != 0 || std::memcmp(bytes.data() + 8, "WAVE", 4) != 0) {
        return nullptr;
    }
    // The audio ends where the file does, or where chunks after a data chunk that
    // claims too much begin.
    const auto chunk = Nivra::Utils::FindWavDataChunk(in);
    if (!chunk) {
        return nullptr;
    }
    const auto* data = reinterpret_cast<const BYTE*>(bytes.data() + chunk->offset);
    const auto dataSize = static_cast<std::size_t>(chunk->size);
    std::optional<Format> format;
    for (std::size_t at = 12; at + 8 <= bytes.size();) {
        std::uint32_t size;
        std::memcpy(&size, bytes.data() + at + 4, 4);
        const std::size_t body = at + 8;
        // A chunk that claims more than the file holds is cut to what is left, which keeps the
        // copy below inside the buffer.
        if (body + size > bytes.size()) {
            size = static_cast<std::uint32_t>(bytes.size() - body);
        }
        if (std::memcmp(bytes.data() + at, "fmt ", 4) == 0 && size >= 16) {
            WAVEFORMATEXTENSIBLE wave{};
            std::memcpy(&wave, bytes.data() + body, std::min<std::size_t>(size, sizeof(wave)));
            // A format chunk under 18 bytes does not carry the whole cbSize field. Zeroing it
            // keeps a 17-byte chunk from leaving half a value there.
            if (size < 18) {
                wave.Format.cbSize = 0;
            }
            format = FormatFromWave(&wave.Format);
        }
        // Chunks start on even offsets, so an odd size is followed by one padding byte: a body of
        // 5 bytes advances by 6.
        at = body + size + (size & 1u);
    }
    if (!format) {
        return nullptr;
    }
    // The division drops an incomplete last sample, and Convert then drops an incomplete last
    // frame.
    const std::size_t samples = dataSize / (format->bitsPerSample / 8u);
    std::vector<float> interleaved(samples);
    Decode(data, samples, *format, interleaved.data());
    // Equal rates of 1 and 1 turn resampling off, so this only averages the channels.
    auto mono = std::make_shared<std::vector<float>>(Convert(interleaved, format->channels, 1, 1, 1));
    return mono;
}

namespace {

// A WAV header for data of this many bytes.
std::vector<BYTE> WavHeader(const Format& format, std::uint64_t bytes) {
    // The header describes a plain, non-extensible format with the full container width as its
    // valid bits, since the 16-byte format chunk has no room for more.
    const auto wave = WaveFromFormat(Format{format.isFloat, format.bitsPerSample, format.bitsPerSample,
                                            format.sampleRate, format.channels, false});
    // Capped so that the RIFF size, which is 36 more than the data size, still fits in 32 bits.
    const auto size = static_cast<std::uint32_t>(std::min<std::uint64_t>(bytes, 0xFFFFFFFFu - 36));
    std::vector<BYTE> header(44);
    const auto put32 = [&](std::size_t at, std::uint32_t value) { std::memcpy(&header[at], &value, 4); };
    std::memcpy(&header[0], "RIFF", 4);
    put32(4, 36 + size);
    std::memcpy(&header[8], "WAVEfmt ", 8);
    put32(16, 16);
    std::memcpy(&header[20], &wave.Format, 16);
    std::memcpy(&header[36], "data", 4);
    put32(40, size);
    return header;
}

}  // namespace

Recorder::~Recorder() { Close(); }

void Recorder::Open(const Format& next, const std::string& path) {
    // Finishes an earlier file while format still describes it, since the closing header is built
    // from that member.
    Close();
    format = next;
    const std::size_t second = std::size_t{next.sampleRate} * BlockAlignOf(next);
    // At least 1, because Append treats a limit of 0 as nothing to keep and otherwise uses the
    // limit as a modulus.
    limit = std::max<std::size_t>(second * kRecordingSeconds, 1);
    ring.clear();
    head = 0;
    if (!path.empty()) {
        file = std::fopen(path.c_str(), "wb");
        if (file != nullptr) {
            // Written with a size of 0 to hold the place; Flush puts in the real size.
            const auto header = WavHeader(format, 0);
            std::fwrite(header.data(), 1, header.size(), file);
        }
    }
}

void Recorder::Append(const BYTE* data, std::size_t bytes) {
    if (file != nullptr) {
        fileBytes += std::fwrite(data, 1, bytes, file);
    }
    if (limit == 0) {
        return;
    }
    // Only the last limit bytes of a large block can survive in the ring. The file above has
    // already received the whole block.
    if (bytes >= limit) {
        data += bytes - limit;
        bytes = limit;
    }
    // Grows to the limit, then wraps: head is then the oldest byte.
    const std::size_t grow = std::min(bytes, limit - ring.size());
    ring.insert(ring.end(), data, data + grow);
    data += grow;
    bytes -= grow;
    // With a limit of 10, 8 bytes held and 5 arriving, 2 extend the ring and 3 overwrite its
    // start, leaving head at 3. Each pass stops at the end of the ring, so a block may need two.
    while (bytes > 0) {
        const std::size_t chunk = std::min(bytes, limit - head);
        std::memcpy(ring.data() + head, data, chunk);
        head = (head + chunk) % limit;
        data += chunk;
        bytes -= chunk;
    }
}

std::vector<BYTE> Recorder::Bytes() const {
    std::vector<BYTE> out;
    out.reserve(ring.size());
    // Oldest first: from head to the end, then the wrapped part. Until the ring is full, head is 0
    // and the second range is empty.
    out.insert(out.end(), ring.begin() + static_cast<std::ptrdiff_t>(head), ring.end());
    out.insert(out.end(), ring.begin(), ring.begin() + static_cast<std::ptrdiff_t>(head));
    return out;
}

// Empties the ring only; its limit and an open file, with its byte count, go on as before.
void Recorder::Clear() {
    ring.clear();
    head = 0;
}

void Recorder::Flush() {
    if (file == nullptr) {
        return;
    }
    // Rewrites the header with the bytes so far, then returns to the end so that later writes
    // append. The file is thus a complete WAV after each flush.
    const auto header = WavHeader(format, fileBytes);
    std::fseek(file, 0, SEEK_SET);
    std::fwrite(header.data(), 1, header.size(), file);
    std::fseek(file, 0, SEEK_END);
    std::fflush(file);
}

void Recorder::Close() {
    Flush();
    if (file != nullptr) {
        std::fclose(file);
        file = nullptr;
    }
    // Reset after Flush has used it, so that the next file starts counting from 0.
    fileBytes = 0;
}

void GeneratorState::Reset(const Generator& next, const std::string& baseFolder) {
    generator = next;
    phase = 0.0;
    position = 0;
    samples.reset();
    if (next.kind == Generator::Kind::Wav) {
        std::string path = next.wavPath;
        // A path without a leading slash is taken relative to the base folder, if there is one.
        if (!path.empty() && path.front() != '/' && !baseFolder.empty()) {
            path = baseFolder + "/" + path;
        }
        samples = ReadWavMono(path);
    } else if (next.kind == Generator::Kind::Samples) {
        samples = std::make_shared<std::vector<float>>(next.samples);
    }
}

void GeneratorState::Produce(float* out, std::size_t count, DWORD rate) {
    switch (generator.kind) {
        case Generator::Kind::Sine: {
            const double step = 2.0 * 3.14159265358979323846 * generator.frequency / rate;
            for (std::size_t i = 0; i < count; ++i) {
                out[i] = generator.amplitude * static_cast<float>(std::sin(phase));
                // The phase is kept across calls, so the wave continues smoothly into the next
                // buffer. Taking off a full turn keeps it small and its precision steady.
                phase += step;
                if (phase > 2.0 * 3.14159265358979323846) {
                    phase -= 2.0 * 3.14159265358979323846;
                }
            }
            return;
        }
        case Generator::Kind::Wav:
        case Generator::Kind::Samples:
            for (std::size_t i = 0; i < count; ++i) {
                // Wraps before the read. Without looping, or if the samples are empty or failed to
                // load, the output is silence.
                if (samples && position >= samples->size() && generator.loop) {
                    position = 0;
                }
                out[i] = samples && position < samples->size() ? (*samples)[position++] : 0.0f;
            }
            return;
        case Generator::Kind::Silence:
            std::fill(out, out + count, 0.0f);
            return;
    }
}

}  // namespace sim::detail
