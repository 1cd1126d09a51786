#include "../vyn/VynTestLibrary.h"

#include "app/ImageSaver.h"

#include "ImageUtil/Image.h"
#include "support/TempHome.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>

namespace {

// What the saver reports, from whichever thread it reports on.
struct Reports {
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<std::wstring> texts;

    void add(const std::wstring& text)
    {
        std::lock_guard lock(mutex);
        texts.push_back(text);
        changed.notify_all();
    }
    std::vector<std::wstring> waitFor(std::size_t count)
    {
        std::unique_lock lock(mutex);
        changed.wait_for(lock, std::chrono::seconds(30), [&] { return texts.size() >= count; });
        return texts;
    }
};

// The camera library writes the files.
class ImageSaving : public VynLibraryTest {};

TEST_F(ImageSaving, ARefusedRequestAndAFailedWriteAreBothReported)
{
    testsupport::TempDir dir;
    Reports reports;
    auto saver = std::make_unique<app::ImageSaver>([&](std::wstring& text) { reports.add(text); });
    auto image = [] { return std::make_shared<ImageUtil::Image>(16, 8, orvix::RGB24); };

    const std::wstring refused = (dir.path() / "a.xyz").wstring();
    EXPECT_FALSE(saver->save(image(), refused, 75));
    EXPECT_EQ(reports.waitFor(1), std::vector<std::wstring>{L"The image was not saved: " + refused})
        << "told on the caller's thread, before save returns";

    EXPECT_TRUE(saver->save(image(), (dir.path() / "missing" / "a.png").wstring(), 75));
    EXPECT_TRUE(saver->save(image(), (dir.path() / "b.png").wstring(), 75));
    saver.reset(); // writes what is queued, then joins the worker
    const auto texts = reports.waitFor(2);
    ASSERT_EQ(texts.size(), 2u) << "the written image is not reported";
    EXPECT_FALSE(texts[1].empty()) << "the worker's reason why the file was not written";
    EXPECT_TRUE(std::filesystem::exists(dir.path() / "b.png"));
}

} // namespace
