/*
 * Cleans whole signals by sending them to a child process over a pair of pipes and reading the
 * answer back. The constructor starts the child and keeps one buffered stream per direction; clean
 * then does one request and one reply at a time on them. The destructor ends the conversation and
 * waits for the child. Since the streams are shared by all calls, a request must be answered in
 * full before the next one starts.
 */
#include "RnnoiseSuppressor.h"

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <stdexcept>
#include <vector>

#include "RateConverter.h"

extern char** environ;

namespace NIVRA::Bench {

namespace {

constexpr int kPeerRate = 48000;
constexpr std::size_t kPeerFrame = 480;
constexpr float kScale = 32768.0f;

// A short write counts as failure, since a partly sent message would leave the two sides out of
// step.
void writeExactly(std::FILE* to, const void* data, std::size_t bytes) {
    if (std::fwrite(data, 1, bytes, to) != bytes) {
        throw std::runtime_error("rnnoise: the peer process stopped reading");
    }
}

void readExactly(std::FILE* from, void* data, std::size_t bytes) {
    if (std::fread(data, 1, bytes, from) != bytes) {
        throw std::runtime_error("rnnoise: the peer process ended without an answer");
    }
}

}  // namespace

RnnoiseSuppressorFactory::RnnoiseSuppressorFactory(const std::string& node, const std::filesystem::path& script,
                                                   const std::filesystem::path& moduleDir) {
    if (!std::filesystem::is_regular_file(script) ||
        !std::filesystem::is_regular_file(moduleDir / "dist" / "rnnoise-sync.js")) {
        throw std::runtime_error("rnnoise: " + script.string() + " or the package in " + moduleDir.string() +
                                 " is missing (bench/nc-quality/install-deps installs the package)");
    }
    int toChild[2], fromChild[2];
    if (pipe(toChild) != 0 || pipe(fromChild) != 0) {
        throw std::runtime_error("rnnoise: cannot make pipes");
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The child reads requests on its standard input and answers on its standard output.
    posix_spawn_file_actions_adddup2(&actions, toChild[0], 0);
    posix_spawn_file_actions_adddup2(&actions, fromChild[1], 1);
    // The child must not keep the parent's ends: holding the write end of its own input, it would
    // never see end of file there.
    posix_spawn_file_actions_addclose(&actions, toChild[1]);
    posix_spawn_file_actions_addclose(&actions, fromChild[0]);
    const std::string scriptPath = script.string(), modulePath = moduleDir.string();
    std::vector<char*> argv = {const_cast<char*>(node.c_str()), const_cast<char*>("--no-warnings"),
                               const_cast<char*>(scriptPath.c_str()), const_cast<char*>(modulePath.c_str()),
                               nullptr};
    const int error = posix_spawnp(&m_pid, node.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // The parent drops the child's ends as well. With its own copy of the answer pipe's write end
    // open, a read after the child's death would block instead of reporting end of file.
    close(toChild[0]);
    close(fromChild[1]);
    if (error != 0) {
        close(toChild[1]);
        close(fromChild[0]);
        throw std::runtime_error("rnnoise: cannot start " + node);
    }
    m_toChild = fdopen(toChild[1], "wb");
    m_fromChild = fdopen(fromChild[0], "rb");
}

RnnoiseSuppressorFactory::~RnnoiseSuppressorFactory() {
    if (m_toChild != nullptr) {
        // A frame count of zero is the last message. fclose flushes it and closes the pipe before
        // waitpid blocks on the child's exit.
        const std::uint32_t end = 0;
        std::fwrite(&end, sizeof end, 1, m_toChild);
        std::fclose(m_toChild);
    }
    if (m_fromChild != nullptr) {
        std::fclose(m_fromChild);
    }
    if (m_pid > 0) {
        int status = 0;
        waitpid(m_pid, &status, 0);
    }
}

std::unique_ptr<Suppressor> RnnoiseSuppressorFactory::make(int) const {
    throw std::logic_error("rnnoise: cleans whole signals only");
}

CleanCost RnnoiseSuppressorFactory::clean(std::vector<float>& signal, int sampleRate) const {
    if (sampleRate != kPeerRate && sampleRate * 3 != kPeerRate) {
        throw std::runtime_error("rnnoise: runs at 16 or 48 kHz only");
    }
    std::vector<float> peer = sampleRate == kPeerRate ? signal : upsample3(signal);
    // Rounds up, so the tail is cleaned too: 1000 samples become 3 frames, padded with zeros to
    // 1440.
    const std::size_t frames = (peer.size() + kPeerFrame - 1) / kPeerFrame;
    peer.resize(frames * kPeerFrame, 0.0f);
    for (float& v : peer) {
        v *= kScale;
    }
    // A request is the frame count and then the samples; the reply is as many samples and then the
    // time as a double.
    const auto count = static_cast<std::uint32_t>(frames);
    writeExactly(m_toChild, &count, sizeof count);
    writeExactly(m_toChild, peer.data(), peer.size() * sizeof(float));
    // Without the flush, part of the request could stay in the stream's buffer while both
    // processes wait for each other.
    std::fflush(m_toChild);
    readExactly(m_fromChild, peer.data(), peer.size() * sizeof(float));
    double nanoseconds = 0.0;
    readExactly(m_fromChild, &nanoseconds, sizeof nanoseconds);
    for (float& v : peer) {
        v /= kScale;
    }
    if (sampleRate != kPeerRate) {
        peer = downsample3(peer);
    }
    // Cuts the padding off again: 500 samples at 16 kHz go up to 1500, are padded to 1920, come
    // down to 640 and end as 500.
    peer.resize(signal.size(), 0.0f);
    signal = std::move(peer);
    // The peer's frames are 10 ms at 48 kHz, so there are as many as the run's 10 ms frames.
    return {std::chrono::nanoseconds(static_cast<std::int64_t>(nanoseconds)), frames};
}

}  // namespace NIVRA::Bench
