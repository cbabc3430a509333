/*
 * Checks that screenshot names carry the local time to the microsecond, that the screenshot folder
 * follows the source root or, when packaged, the executable's folder, that saving writes an opaque
 * PNG into folders it creates and logs the path, and that save errors reach the caller as
 * exceptions. Each test builds its own SDL surface and, where files are written, its own temporary
 * folder.
 */
#include "core/screenshots.hpp"

#include <gtest/gtest.h>

#include <SDL.h>
#include <SDL_image.h>

#include <array>
#include <cstring>
#include <ctime>
#include <fstream>
#include <memory>

#include "core/logger.hpp"
#include "support/log_capture.hpp"
#include "support/temp_dir.hpp"

namespace voxmire {
namespace {

using SurfacePtr = std::unique_ptr<SDL_Surface, decltype(&SDL_FreeSurface)>;

// Reads the fields as local time, so the expected names hold in whatever zone the tests run;
// tm_isdst of -1 lets mktime decide on daylight saving. The microseconds are added after the
// conversion because time_t holds whole seconds.
std::chrono::system_clock::time_point local_time(int year, int month, int day, int hour, int minute, int second,
                                                 int microseconds) {
    std::tm local{};
    local.tm_year = year - 1900;
    local.tm_mon = month - 1;
    local.tm_mday = day;
    local.tm_hour = hour;
    local.tm_min = minute;
    local.tm_sec = second;
    local.tm_isdst = -1;
    return std::chrono::system_clock::from_time_t(std::mktime(&local)) + std::chrono::microseconds(microseconds);
}

TEST(ScreenshotsTest, FileNamesCarryLocalTimeWithMicroseconds) {
    // The fraction is padded to six digits: 4211 microseconds becomes 004211.
    EXPECT_EQ(screenshot_file_name(local_time(2024, 3, 1, 14, 25, 9, 4211)), "voxmire_20240301_142509_004211.png");
    EXPECT_EQ(screenshot_file_name(local_time(1999, 12, 31, 23, 59, 59, 999999)), "voxmire_19991231_235959_999999.png");
    EXPECT_EQ(screenshot_file_name(local_time(2031, 7, 4, 0, 0, 0, 0)), "voxmire_20310704_000000_000000.png");
    EXPECT_EQ(next_screenshot_path(local_time(2024, 3, 1, 14, 25, 9, 4211), "/shots"),
              std::filesystem::path("/shots/voxmire_20240301_142509_004211.png"));
}

TEST(ScreenshotsTest, FolderIsInTheOutputRoot) {
    PathContext context;
    context.source_root = "/src/voxmire";
    context.executable_dir = "/opt/voxmire";
    // An unpackaged build puts the folder under the source root; setting packaged switches it to
    // the executable's folder.
    EXPECT_EQ(screenshot_directory(context), std::filesystem::path("/src/voxmire/screenshots"));
    context.packaged = true;
    EXPECT_EQ(screenshot_directory(context), std::filesystem::path("/opt/voxmire/screenshots"));
}

TEST(ScreenshotsTest, SavesAnRgbPngInNewFolders) {
    const testing::TempDir folder;
    // A back buffer's alpha is often 0: the saved picture must not turn transparent.
    SurfacePtr surface(SDL_CreateRGBSurfaceWithFormat(0, 4, 3, 32, SDL_PIXELFORMAT_RGBA32), &SDL_FreeSurface);
    ASSERT_TRUE(surface);
    // Every pixel gets alpha 0, so a picture that kept the alpha channel would load as fully
    // transparent; the check on Amask shows the file has none.
    SDL_FillRect(surface.get(), nullptr, SDL_MapRGBA(surface->format, 10, 200, 30, 0));
    const SDL_Rect corner{0, 0, 1, 1};
    // One corner pixel differs so the checks below show that the pixel layout, not just a fill
    // colour, survives the round trip.
    SDL_FillRect(surface.get(), &corner, SDL_MapRGBA(surface->format, 250, 5, 100, 0));
    const auto path = folder.path() / "nested" / "screenshots" / "voxmire_20240301_142509_004211.png";

    Logger::instance();  // the game has its logger by the time a screenshot is taken
    const std::string log = testing::capture_log_output([&] { save_screenshot_surface(*surface, path); });
    EXPECT_NE(log.find("[INFO] Screenshot saved: " + path.string()), std::string::npos) << log;

    SurfacePtr loaded(IMG_Load(path.string().c_str()), &SDL_FreeSurface);
    ASSERT_TRUE(loaded) << IMG_GetError();
    EXPECT_EQ(loaded->w, 4);
    EXPECT_EQ(loaded->h, 3);
    EXPECT_EQ(loaded->format->Amask, 0u);
    const auto pixel = [&](int x, int y) {
        Uint8 r = 0, g = 0, b = 0;
        // Rows are stepped by pitch, which may be wider than w times the pixel size; only
        // BytesPerPixel bytes are copied into a zeroed value, and SDL_GetRGB decodes it with the
        // loaded surface's own format.
        const auto* bytes = static_cast<const Uint8*>(loaded->pixels) + y * loaded->pitch + x * loaded->format->BytesPerPixel;
        Uint32 value = 0;
        std::memcpy(&value, bytes, loaded->format->BytesPerPixel);
        SDL_GetRGB(value, loaded->format, &r, &g, &b);
        return std::array<int, 3>{r, g, b};
    };
    EXPECT_EQ(pixel(0, 0), (std::array<int, 3>{250, 5, 100}));
    EXPECT_EQ(pixel(3, 2), (std::array<int, 3>{10, 200, 30}));
}

TEST(ScreenshotsTest, FailuresReachTheCaller) {
    const testing::TempDir folder;
    // A plain file named "blocked" sits where a parent folder would have to be created, so the
    // save must fail.
    std::ofstream(folder / "blocked") << "a file where the folder should be";
    SurfacePtr surface(SDL_CreateRGBSurfaceWithFormat(0, 2, 2, 24, SDL_PIXELFORMAT_RGB24), &SDL_FreeSurface);
    EXPECT_THROW(save_screenshot_surface(*surface, folder.path() / "blocked" / "shot.png"), std::exception);
    // Here a folder holds the target file name, so writing the file itself must fail.
    std::filesystem::create_directories(folder / "taken.png");
    EXPECT_THROW(save_screenshot_surface(*surface, folder / "taken.png"), std::exception);
}

}  // namespace
}  // namespace voxmire
