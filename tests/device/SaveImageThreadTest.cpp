// The save-image worker writes snapshots of the virtual camera that read back as they were taken.
#include "DeviceFixture.h"

#include "ImageUtil/Image.h"
#include "device/save_image_thread.h"

#include <condition_variable>
#include <cstring>
#include <filesystem>

#define STB_IMAGE_IMPLEMENTATION
#include <stb_image.h>
#include <tiffio.h>

namespace {

// A TIFF that cannot be opened or decoded leaves the size at 0 x 0 and rgb empty, so the size
// assertions in the test stop before a pixel is indexed.
struct Decoded {
    int width = 0, height = 0;
    std::vector<uint8_t> rgb; // 3 bytes a pixel, top row first
};

// TIFF goes through libtiff because stb_image has no TIFF decoder; every other extension goes to
// stb_image. Both branches return the same tightly packed RGB, so the caller can compare all
// formats with one index formula.
Decoded readBack(const std::filesystem::path& file)
{
    Decoded d;
    if (file.extension() == ".tiff") {
        TIFF* tif = TIFFOpen(file.c_str(), "r");
        if (!tif)
            return d;
        uint32_t w = 0, h = 0;
        TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &w);
        TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &h);
        std::vector<uint32_t> raster(size_t(w) * h);
        // libtiff's plain RGBA reader puts the bottom row first; the oriented call asks for the
        // top row first, which rgb promises. Each raster entry packs four channels into one
        // integer, so the TIFFGet macros take them apart.
        if (TIFFReadRGBAImageOriented(tif, w, h, raster.data(), ORIENTATION_TOPLEFT, 0)) {
            d.width = int(w), d.height = int(h);
            for (uint32_t px : raster)
                d.rgb.insert(d.rgb.end(), {uint8_t(TIFFGetR(px)), uint8_t(TIFFGetG(px)), uint8_t(TIFFGetB(px))});
        }
        TIFFClose(tif);
        return d;
    }
    int n = 0;
    // The final 3 makes stb_image deliver three channels whatever the file holds, while n receives
    // the file's own count. The buffer is therefore width * height * 3 bytes even for a file with
    // alpha.
    unsigned char* data = stbi_load(file.c_str(), &d.width, &d.height, &n, 3);
    if (data) {
        d.rgb.assign(data, data + size_t(d.width) * d.height * 3);
        stbi_image_free(data);
    }
    return d;
}

// Blocks the worker inside its result callback until released.
struct Gate {
    std::mutex m;
    std::condition_variable cv;
    bool open = false, entered = false;
    // Setting entered under the mutex before sleeping lets waitEntered see that the worker has
    // arrived. The predicate also covers a release that came first: open is already true and the
    // wait returns at once.
    void wait()
    {
        std::unique_lock l(m);
        entered = true;
        cv.notify_all();
        cv.wait(l, [&] { return open; });
    }
    void waitEntered()
    {
        std::unique_lock l(m);
        cv.wait(l, [&] { return entered; });
    }
    void release()
    {
        std::lock_guard l(m);
        open = true;
        cv.notify_all();
    }
};

std::shared_ptr<ImageUtil::Image> smallImage(orvix::PixelFormat format = orvix::RGB24)
{
    return std::make_shared<ImageUtil::Image>(16, 8, format);
}

} // namespace

TEST_F(DeviceTest, SnapshotsAreWrittenAsBmpPngJpegAndTiffAndReadBack)
{
    auto& c = openController();
    c.start();
    ASSERT_TRUE(waitFrames(2));
    // The descriptor points at pixels instead of holding them, and snap.data is read again as the
    // expected value after the files are written. Pausing keeps new frames from replacing that
    // snapshot.
    c.pause();
    const kelpix::image_descriptor snap = c.snapImage();
    // Format 2 is BGRa8 with four bytes a pixel, which the RGB32 image and the copy of width * 4
    // bytes below depend on.
    ASSERT_EQ(snap.format, 2);
    auto image = std::make_shared<ImageUtil::Image>(snap.width, snap.height, orvix::RGB32);
    // Rows are copied one by one because the image's pitch and the snapshot's stride may differ.
    // Only the pixel bytes of a row are copied, not its padding.
    for (uint32_t y = 0; y < snap.height; ++y)
        std::memcpy(static_cast<uint8_t*>(image->data()) + y * image->pitch(), snap.data + y * snap.stride,
                    snap.width * 4);

    // The callback increments this on the worker's thread while the test polls it, hence the
    // atomic. It is declared outside the worker's block so that it outlives the worker.
    std::atomic<int> written{0};
    std::vector<std::filesystem::path> files;
    {
        app::save_image_thread worker;
        worker.resultCallback = [&](const std::wstring&, const std::string& error) {
            EXPECT_EQ(error, "");
            ++written;
        };
        for (const char* ext : {".bmp", ".png", ".jpg", ".tiff"}) {
            files.push_back(home->path() / (std::string("snap") + ext));
            ASSERT_TRUE(worker.save_img(image, files.back().wstring(), 95));
        }
        ASSERT_TRUE(eventually([&] { return written == 4; }));
    }
    for (const auto& file : files) {
        const Decoded d = readBack(file);
        ASSERT_EQ(d.width, 640) << file;
        ASSERT_EQ(d.height, 480) << file;
        // JPEG is lossy, so each channel may be off by up to 24 levels; the other three formats
        // must return the exact values.
        const int tolerance = file.extension() == ".jpg" ? 24 : 0;
        // Corners, centre and the pattern's moving box: the file is upright and not mirrored.
        for (auto [x, y] : {std::pair{3, 3}, {636, 3}, {3, 476}, {636, 476}, {320, 240}, {100, 400}}) {
            const uint8_t* want = snap.data + y * snap.stride + x * 4; // B, G, R, A
            // The decoded rows have no padding: for (636, 3) the offset is (3 * 640 + 636) * 3 =
            // 7668. Red is first here but third in the snapshot, so the checks below pair index 0
            // with 2.
            const uint8_t* got = d.rgb.data() + (size_t(y) * d.width + x) * 3;
            EXPECT_NEAR(got[0], want[2], tolerance) << file << " " << x << "," << y;
            EXPECT_NEAR(got[1], want[1], tolerance) << file << " " << x << "," << y;
            EXPECT_NEAR(got[2], want[0], tolerance) << file << " " << x << "," << y;
        }
    }
    // The pattern runs from dark on the left to bright on the right in red.
    const Decoded png = readBack(files[1]);
    // files[1] is the .png, which is lossless. Both indexes address the red byte in row 240, at
    // columns 10 and 600.
    EXPECT_LT(png.rgb[(240 * 640 + 10) * 3], png.rgb[(240 * 640 + 600) * 3]);
}

TEST_F(DeviceTest, TheWorkerReportsWhatItCannotWrite)
{
    std::vector<std::string> errors;
    std::mutex m;
    // Declared after errors and m, the worker is destroyed before them, so a late result still
    // finds both alive.
    app::save_image_thread worker;
    worker.resultCallback = [&](const std::wstring&, const std::string& error) {
        std::lock_guard l(m);
        errors.push_back(error);
    };
    // Unknown extensions and image types are refused at once and logged.
    for (const char* name : {"a.JPG", "a.tif", "dir.png/a", ".png", "noext"})
        EXPECT_FALSE(worker.save_img(smallImage(), (home->path() / name).wstring(), 75)) << name;
    // A refusal is the return value of save_img alone: the callback list later holds exactly two
    // entries, none of them from the six refused requests.
    EXPECT_FALSE(worker.save_img(smallImage(orvix::RGGB8), (home->path() / "bayer.png").wstring(), 75));
    EXPECT_EQ(countLog("save_image_thread::save_img_impl: Invalid Image Type."), 1u);
    EXPECT_EQ(countLog("no image file type"), 5u);

    // A write into a missing folder is reported and the next request is still written.
    ASSERT_TRUE(worker.save_img(smallImage(), (home->path() / "missing" / "a.png").wstring(), 75));
    ASSERT_TRUE(worker.save_img(smallImage(orvix::MONO16), (home->path() / "b.png").wstring(), 0));
    ASSERT_TRUE(eventually([&] {
        std::lock_guard l(m);
        return errors.size() == 2;
    }));
    // Results arrive in the order of the requests, so entry 0 belongs to the missing folder and
    // entry 1, empty for success, to b.png.
    EXPECT_NE(errors[0], "");
    EXPECT_EQ(errors[1], "");
    EXPECT_TRUE(waitForLog("error error in save_image_thread: "));
    EXPECT_TRUE(std::filesystem::exists(home->path() / "b.png"));
}

TEST_F(DeviceTest, AFullQueueRefusesAndQueuedImagesAreWrittenAtExit)
{
    // The gate lives outside the worker's block because callbacks still run while the worker's
    // destructor empties the queue.
    Gate gate;
    {
        app::save_image_thread worker;
        std::atomic<bool> first{true};
        worker.resultCallback = [&](const std::wstring&, const std::string&) {
            if (first.exchange(false))
                gate.wait();
        };
        ASSERT_TRUE(worker.save_img(smallImage(), (home->path() / "0.bmp").wstring(), 75));
        gate.waitEntered(); // the worker is busy with the first request
        // With request 0 held in its callback, requests 1 to 11 only pile up. All eleven are
        // accepted and the next one, 12.bmp, is refused.
        for (int i = 1; i <= 11; ++i)
            ASSERT_TRUE(worker.save_img(smallImage(), (home->path() / (std::to_string(i) + ".bmp")).wstring(), 75));
        EXPECT_FALSE(worker.save_img(smallImage(), (home->path() / "12.bmp").wstring(), 75));
        EXPECT_EQ(countLog("images are waiting"), 1u);
        // This has to happen before the block ends: the destructor needs the worker to write the
        // waiting images, and a worker still held at the gate would never get to them.
        gate.release();
    } // the destructor writes what waits
    for (int i = 0; i <= 11; ++i)
        EXPECT_TRUE(std::filesystem::exists(home->path() / (std::to_string(i) + ".bmp"))) << i;
    EXPECT_FALSE(std::filesystem::exists(home->path() / "12.bmp"));
}
