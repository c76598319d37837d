// The facade's report file: where it goes, its CR LF lines, and the failures it
// reports (the folder, the file, a write that does not reach the disk).
#include "NivraAudioDMApi.h"

#include "LogCapture.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

namespace {

using namespace Nivra::AudioDM;
using Nivra::Testing::LogCapture;
namespace fs = std::filesystem;

class ReportFile : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id keeps test processes that run at the same time apart. Tests of one
        // process share the name, so TearDown has to remove the folder.
        folder = fs::temp_directory_path() / ("dm-report-" + std::to_string(::getpid()));
        fs::create_directories(folder);
    }
    void TearDown() override { fs::remove_all(folder); }
    std::string Read(const fs::path& path) {
        // Binary mode hands over the bytes as stored, so the carriage returns can be compared.
        std::ifstream in(path, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), {}};
    }
    fs::path folder;
};

TEST_F(ReportFile, EveryLineEndIsCarriageReturnLineFeed) {
    const fs::path path = folder / "report.txt";
    ASSERT_TRUE(WriteReportFile(path.string(), "--- AudioService ---\n\nlast\n"));
    // Each line feed gets its own carriage return, so the empty line between the two texts is kept
    // as a pair of its own.
    EXPECT_EQ(Read(path), "--- AudioService ---\r\n\r\nlast\r\n");
}

TEST_F(ReportFile, WithoutAServiceItIsEmptyAndTheSlashIsAlwaysAdded) {
    // The temporary stream closes at the end of the statement. The old content is there to show
    // that the report replaces it rather than appending.
    std::ofstream(folder / "dm_reporting.txt") << "old";
    EXPECT_EQ(CollectReportingData(folder.string()), AudioDMErr::NoError);
    EXPECT_EQ(Read(folder / "dm_reporting.txt"), "");
    // The folder's own separator is kept: the path has two.
    fs::create_directories(folder / "sub\\");
    // The backslash is an ordinary character of the folder's name on this platform, so the added
    // separator leads into that folder.
    EXPECT_EQ(CollectReportingData((folder / "sub\\").string()), AudioDMErr::NoError);
    EXPECT_TRUE(fs::exists(folder / "sub\\" / "dm_reporting.txt"));
    EXPECT_EQ(CollectReportingData(""), AudioDMErr::InvalidArgument);
    // A missing folder is not created. The call fails instead.
    EXPECT_EQ(CollectReportingData((folder / "missing").string()), AudioDMErr::InternalError);
}

TEST_F(ReportFile, AWriteThatDoesNotReachTheDiskIsReported) {
    LogCapture log;
    // The device /dev/full can be opened but refuses data. Such a short text may sit in the
    // stream's buffer, so the failure may show only when the buffer is flushed.
    fs::create_symlink("/dev/full", folder / "report.txt");
    EXPECT_FALSE(WriteReportFile((folder / "report.txt").string(), "text\n"));
    EXPECT_TRUE(log.Has("NivraAudioDMApi::CollectReportingData: Failed to write the file: " +
                            (folder / "report.txt").string(),
                        spdlog::level::err));
}

TEST(Facade, AnswersNotInitialisedWithoutAService) {
    LogCapture log;
    EXPECT_EQ(Destroy(), AudioDMErr::NotInitialized);
    // Destroy without a service is silent, while ConfigureNivraDevice below logs an error.
    EXPECT_TRUE(log.Lines().empty());
    float volume = 0.75f;
    EXPECT_EQ(GetDeviceVolume(AudioDeviceType::Speaker, "spk", volume), AudioDMErr::NotInitialized);
    // The output argument keeps its value when the call fails.
    EXPECT_EQ(volume, 0.75f);
    EXPECT_EQ(ConfigureNivraDevice(AudioDeviceType::Speaker, false, nullptr, nullptr), AudioDMErr::NotInitialized);
    EXPECT_TRUE(log.Has("NivraAudioDMApi::ConfigureNivraDevice: Not initialized", spdlog::level::err));
}

}  // namespace
