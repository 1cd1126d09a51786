/*
 * Checks how app::ImageSaver tells its caller that an image was not written: through the callback
 * given at construction, or through an answer passed with the single request. A refusal is decided
 * inside save, which reports it and then returns false; a failed write is found by a worker after
 * save has returned true. The tests collect the texts in Reports objects, destroy the saver so
 * that its queue is worked off, and then compare texts and order. A Reports has to outlive the
 * saver that reports into it, as the callbacks hold a reference.
 */
#include "../vyn/VynTestLibrary.h"

#include "app/ImageSaver.h"

#include "ImageUtil/Image.h"
#include "helper/TextUtil.h"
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
    // The count is a total since the start, not since the last call. After 30 seconds the texts
    // there are returned, so a missing report fails the caller's comparison instead of hanging the
    // test.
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

    // The type .png is known, so the request is accepted; the folder does not exist, so only the
    // worker's write can fail.
    EXPECT_TRUE(saver->save(image(), (dir.path() / "missing" / "a.png").wstring(), 75));
    EXPECT_TRUE(saver->save(image(), (dir.path() / "b.png").wstring(), 75));
    saver.reset(); // writes what is queued, then joins the worker
    // The worker has ended by now, so a report for b.png would be in the list too and make the
    // size 3.
    const auto texts = reports.waitFor(2);
    ASSERT_EQ(texts.size(), 2u) << "the written image is not reported";
    EXPECT_FALSE(texts[1].empty()) << "the worker's reason why the file was not written";
    EXPECT_TRUE(std::filesystem::exists(dir.path() / "b.png"));
}

// A request with an answer of its own hears of its image there, once, and the failure callback stays silent.
TEST_F(ImageSaving, ARequestWithItsOwnAnswerIsToldThereOnly)
{
    testsupport::TempDir dir;
    Reports failures, answers;
    auto saver = std::make_unique<app::ImageSaver>([&](std::wstring& text) { failures.add(text); });
    auto image = [] { return std::make_shared<ImageUtil::Image>(16, 8, orvix::RGB24); };
    auto answer = [&](const char* name) {
        // The name in front tells which request a text answers.
        return [&answers, name](const std::wstring& error) { answers.add(helper::toWide(name) + L": " + error); };
    };

    app::ImageSaver silent([&](std::wstring& text) { failures.add(text); });
    silent.setWriter([](std::shared_ptr<orvix::IImageBuffer>, std::wstring, int, app::save_image_thread::Answer) {
        return false; // a writer that refuses without a word
    });
    // The file type is fine here, so the request gets as far as the writer; as that gives no
    // reason, the saver supplies one.
    EXPECT_FALSE(silent.save(image(), (dir.path() / "c.png").wstring(), 75, answer("silent")));
    EXPECT_FALSE(saver->save(image(), (dir.path() / "a.xyz").wstring(), 75, answer("refused")));
    EXPECT_EQ(answers.waitFor(2), (std::vector<std::wstring>{L"silent: The image was not queued for writing.",
                                                             L"refused: No image file type for '" +
                                                                 (dir.path() / "a.xyz").wstring() + L"'."}))
        << "told on the caller's thread, before save returns";
    EXPECT_TRUE(saver->save(image(), (dir.path() / "missing" / "a.png").wstring(), 75, answer("failed")));
    EXPECT_TRUE(saver->save(image(), (dir.path() / "b.png").wstring(), 75, answer("written")));
    saver.reset();
    auto texts = answers.waitFor(4);
    ASSERT_EQ(texts.size(), 4u);
    EXPECT_EQ(texts[2].rfind(L"failed: ", 0), 0u);
    EXPECT_GT(texts[2].size(), std::wstring(L"failed: ").size()) << "the worker's reason";
    // An empty error means the image was written, which leaves the prefix alone.
    EXPECT_EQ(texts[3], L"written: ") << "in the order queued";
    EXPECT_TRUE(std::filesystem::exists(dir.path() / "b.png"));
    EXPECT_TRUE(failures.texts.empty());
}

} // namespace
