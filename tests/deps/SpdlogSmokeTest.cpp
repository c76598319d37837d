/*
 * Logs more than the rotating file sink of spdlog may keep and checks which files remain.
 */
#include <gtest/gtest.h>
#include <spdlog/sinks/rotating_file_sink.h>
#include <spdlog/spdlog.h>

#include <filesystem>

#include "ScratchDir.h"

TEST(SpdlogSmokeTest, RotatingFileKeepsTheConfiguredNumberOfFiles) {
    ScratchDir dir;
    constexpr size_t kMaxSize = 1024, kMaxFiles = 2;
    {
        auto logger = spdlog::rotating_logger_mt("deps-smoke", (dir / "app.log").string(), kMaxSize, kMaxFiles);
        // The message texts alone exceed 5000 bytes, more than the 3 * 1024 that the current file
        // and two old ones can hold.
        for (int i = 0; i < 200; ++i)
            logger->info("line {} of the rotating log", i);
        logger->flush();
        // Takes the logger out of the global registry, so that the end of the block releases it.
        spdlog::drop("deps-smoke");
    }
    EXPECT_TRUE(std::filesystem::exists(dir / "app.log"));
    EXPECT_TRUE(std::filesystem::exists(dir / "app.1.log"));
    EXPECT_TRUE(std::filesystem::exists(dir / "app.2.log"));
    EXPECT_FALSE(std::filesystem::exists(dir / "app.3.log"));
    EXPECT_LE(std::filesystem::file_size(dir / "app.1.log"), kMaxSize);
}
