#pragma once
// Opens an audio file for miniaudio's decoder through a view of the file in which
// a WAV data chunk whose size takes in the chunks after its audio claims only the
// audio (WavDataChunk.h), so the decoder stops where the audio ends. Other files,
// a cut one among them, pass through unchanged.
//
// Header-only: its users include miniaudio.h before it and link miniaudio's
// implementation. The object must outlive the decoder it opened (the decoder keeps
// a pointer to it); it is neither copied nor moved.
#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "MediaFiles/WavDataChunk.h"
#include "NonCopyable.h"

namespace Nivra::Utils {

class BoundedWavVfs : public NonCopyable, public NonMovable {
public:
    BoundedWavVfs() {
        auto& callbacks = m_view.callbacks;
        m_view.owner = this;
        callbacks.onOpen = [](ma_vfs* vfs, const char* path, ma_uint32 mode, ma_vfs_file* file) {
            return ma_vfs_open(&Self(vfs).m_inner, path, mode, file);
        };
        callbacks.onOpenW = [](ma_vfs* vfs, const wchar_t* path, ma_uint32 mode, ma_vfs_file* file) {
            return ma_vfs_open_w(&Self(vfs).m_inner, path, mode, file);
        };
        callbacks.onClose = [](ma_vfs* vfs, ma_vfs_file file) { return ma_vfs_close(&Self(vfs).m_inner, file); };
        callbacks.onRead = [](ma_vfs* vfs, ma_vfs_file file, void* into, size_t bytes, size_t* read) {
            return Self(vfs).Read(file, static_cast<unsigned char*>(into), bytes, read);
        };
        callbacks.onWrite = [](ma_vfs* vfs, ma_vfs_file file, const void* from, size_t bytes, size_t* written) {
            return ma_vfs_write(&Self(vfs).m_inner, file, from, bytes, written);
        };
        callbacks.onSeek = [](ma_vfs* vfs, ma_vfs_file file, ma_int64 offset, ma_seek_origin origin) {
            return ma_vfs_seek(&Self(vfs).m_inner, file, offset, origin);
        };
        callbacks.onTell = [](ma_vfs* vfs, ma_vfs_file file, ma_int64* cursor) {
            return ma_vfs_tell(&Self(vfs).m_inner, file, cursor);
        };
        callbacks.onInfo = [](ma_vfs* vfs, ma_vfs_file file, ma_file_info* info) {
            return ma_vfs_info(&Self(vfs).m_inner, file, info);
        };
        ma_default_vfs_init(&m_inner, nullptr);
    }

    // ma_decoder_init_file through this view.
    ma_result InitDecoder(const std::filesystem::path& path, const ma_decoder_config& config, ma_decoder& decoder) {
        m_chunk.reset();
        {
            std::ifstream in(path, std::ios::binary);
            if (in) {
                if (auto chunk = FindWavDataChunk(in); chunk && chunk->claimsFollowingChunks) {
                    m_chunk = chunk;
                }
            }
        }
#ifdef _WIN32
        return ma_decoder_init_vfs_w(&m_view, path.c_str(), &config, &decoder);
#else
        return ma_decoder_init_vfs(&m_view, path.c_str(), &config, &decoder);
#endif
    }

private:
    // miniaudio finds its callbacks at the address it is given.
    struct View {
        ma_vfs_callbacks callbacks{};
        BoundedWavVfs* owner = nullptr;
    };

    static BoundedWavVfs& Self(ma_vfs* vfs) { return *reinterpret_cast<View*>(vfs)->owner; }

    // Reads as the file is, with the data chunk's size field replaced.
    ma_result Read(ma_vfs_file file, unsigned char* into, size_t bytes, size_t* read) {
        ma_int64 at = 0;
        const bool known = m_chunk && ma_vfs_tell(&m_inner, file, &at) == MA_SUCCESS;
        const ma_result result = ma_vfs_read(&m_inner, file, into, bytes, read);
        const size_t got = read != nullptr ? *read : 0;
        if (!known || got == 0) {
            return result;
        }
        const auto size = static_cast<std::uint32_t>(m_chunk->size);
        const unsigned char field[4] = {static_cast<unsigned char>(size), static_cast<unsigned char>(size >> 8),
                                        static_cast<unsigned char>(size >> 16), static_cast<unsigned char>(size >> 24)};
        const auto start = static_cast<std::uint64_t>(at);
        for (std::uint64_t i = 0; i < 4; ++i) {
            const std::uint64_t position = m_chunk->sizeFieldOffset + i;
            if (position >= start && position < start + got) {
                into[position - start] = field[i];
            }
        }
        return result;
    }

    View m_view;
    ma_default_vfs m_inner{};
    std::optional<WavDataChunk> m_chunk;
};

}  // namespace Nivra::Utils
