/*
 * Exercises the handover of image buffers from a writer to a reader. A write fills a free buffer
 * through a callback and publishes it; a read takes the newest published one, which stays with the
 * reader until it is released. Nothing can be written before initialize has made the three
 * buffers. The tests also cover running out of buffers, a callback that throws, the fallback from
 * GPU to memory buffers, and both sides running on separate threads.
 */
#include "liveview/BufferCollection.h"

#include "orvix/Pixmap.h"
#include "support/LogCapture.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <thread>

using app::BufferCollection;

namespace {

// Writes the frame number into the first bytes of the buffer.
auto fillWith(uint32_t n)
{
    // The number is captured by value because the callback runs after this function has returned.
    return [n](std::shared_ptr<orvix::IImageBuffer>& b) { std::memcpy(b->data(), &n, sizeof n); };
}

uint32_t numberIn(const std::shared_ptr<orvix::IImageBuffer>& b)
{
    uint32_t n = 0;
    std::memcpy(&n, b->data(), sizeof n);
    return n;
}

// A GPU buffer whose mapping fails, as a driver without pixel buffer objects would.
class UnmappableBuffer : public orvix::Pixmap {
public:
    using Pixmap::Pixmap;
    // Construction succeeds and only the mapping throws, so the fallback has to replace a buffer
    // that already exists.
    uint8_t* lock() override { throw std::runtime_error("glMapBuffer failed."); }
};

} // namespace

TEST(BufferCollectionTest, TheReaderGetsTheNewestCompletedFrame)
{
    BufferCollection c;
    std::shared_ptr<orvix::IImageBuffer> b;
    EXPECT_FALSE(c.read(b));
    EXPECT_FALSE(c.write(fillWith(1))) << "an empty collection takes nothing";
    c.initialize(64, 8, 256, orvix::RGB32, true);
    EXPECT_EQ(c.freeCount(), 3u);

    ASSERT_TRUE(c.write(fillWith(1)));
    ASSERT_TRUE(c.read(b)) << "a frame is readable as soon as its write returned";
    EXPECT_EQ(numberIn(b), 1u);
    EXPECT_FALSE(c.read(b)) << "nothing new";
    c.release(b);

    // Four writes without a read succeed with three buffers only if an unread frame's buffer is
    // reused once a newer one is ready.
    for (uint32_t n = 2; n <= 5; ++n)
        ASSERT_TRUE(c.write(fillWith(n)));
    ASSERT_TRUE(c.read(b));
    EXPECT_EQ(numberIn(b), 5u) << "frames the reader never took went back unread";
    EXPECT_EQ(c.freeCount(), 2u);

    // The reader holds one buffer: the writer still has two to alternate between.
    for (uint32_t n = 6; n <= 9; ++n)
        ASSERT_TRUE(c.write(fillWith(n)));
    c.release(b);
    ASSERT_TRUE(c.read(b));
    EXPECT_EQ(numberIn(b), 9u);
    // Releasing null must not add to the free buffers: the count stays at 2 of 3 while the reader
    // holds frame 9.
    c.release(nullptr);
    EXPECT_EQ(c.freeCount(), 2u);
    c.release(b);

    c.reset();
    EXPECT_FALSE(c.read(b));
    EXPECT_FALSE(c.write(fillWith(10)));
}

TEST(BufferCollectionTest, NoFreeBufferDropsTheFrameAndAThrowingFillPublishesNothing)
{
    BufferCollection c;
    c.initialize(16, 4, 64, orvix::MONO8, true);
    std::shared_ptr<orvix::IImageBuffer> a, b;
    ASSERT_TRUE(c.write(fillWith(1)));
    ASSERT_TRUE(c.read(a));
    ASSERT_TRUE(c.write(fillWith(2)));
    ASSERT_TRUE(c.read(b)); // the reader now holds two buffers, one is free
    ASSERT_TRUE(c.write(fillWith(3)));
    // The unread frame 3 is not sacrificed for the new one. The callback is not even run, so a
    // dropped frame costs no copy.
    bool called = false;
    EXPECT_FALSE(c.write([&](auto&) { called = true; })) << "one ready, two with the reader";
    EXPECT_FALSE(called);
    // Gives the next write a buffer to fill. Without it that write would return false before
    // reaching the callback, and nothing would be thrown.
    c.release(a);

    EXPECT_THROW(c.write([](auto&) { throw std::runtime_error("copy failed"); }), std::runtime_error);
    std::shared_ptr<orvix::IImageBuffer> r;
    ASSERT_TRUE(c.read(r));
    EXPECT_EQ(numberIn(r), 3u) << "the failed write published nothing";
}

TEST(BufferCollectionTest, MemoryBuffersAreLockedPixmapsAndAFailingGpuBufferFallsBack)
{
    {
        BufferCollection c;
        c.initialize(100, 10, 400, orvix::RGB32, true);
        std::shared_ptr<orvix::IImageBuffer> b;
        ASSERT_TRUE(c.write([](auto&) {}));
        ASSERT_TRUE(c.read(b));
        auto* pixmap = dynamic_cast<orvix::Pixmap*>(b.get());
        ASSERT_NE(pixmap, nullptr);
        EXPECT_EQ(pixmap->byteSize(), 4000u);
        EXPECT_EQ(b->pitch(), 400);
    }
    testsupport::LogCapture log;
    int made = 0;
    BufferCollection c([&](int w, int h, int pitch, orvix::PixelFormat f) {
        ++made;
        return std::make_shared<UnmappableBuffer>(w, h, pitch, f);
    });
    // Passing false asks for buffers from the factory. The first one fails to map, and all three
    // then come from memory; made stays at 1 because the factory is not tried again.
    c.initialize(100, 10, 400, orvix::RGB32, false);
    EXPECT_EQ(made, 1);
    EXPECT_EQ(c.freeCount(), 3u);
    ASSERT_EQ(log.texts("error").size(), 1u);
    EXPECT_EQ(log.texts("error")[0], "BufferCollection::initialize: glMapBuffer failed.");
    std::shared_ptr<orvix::IImageBuffer> b;
    ASSERT_TRUE(c.write([](auto&) {}));
    ASSERT_TRUE(c.read(b));
    // Compares the exact type, since a dynamic_cast to Pixmap would also accept the derived
    // UnmappableBuffer.
    EXPECT_EQ(typeid(*b), typeid(orvix::Pixmap));
}

// A writer and a reader at full speed: every buffer the reader gets holds one whole frame (all bytes the same
// frame number). Run under ThreadSanitizer for the data-race check.
TEST(BufferCollectionTest, WriterAndReaderNeverShareABuffer)
{
    BufferCollection c;
    constexpr int bytes = 4096;
    c.initialize(bytes, 1, bytes, orvix::MONO8, true);
    std::atomic<bool> done{false};
    std::thread writer([&] {
        for (uint32_t n = 1; n <= 20000; ++n)
            c.write([n](std::shared_ptr<orvix::IImageBuffer>& b) { std::memset(b->data(), int(n & 0xff), bytes); });
        done = true;
    });
    int reads = 0;
    bool torn = false;
    // A fast writer may finish before the first read. The second condition keeps the loop going
    // until the last published frame has been taken.
    while (!done || reads == 0) {
        std::shared_ptr<orvix::IImageBuffer> b;
        if (!c.read(b))
            continue;
        ++reads;
        const uint8_t* p = b->data();
        for (int i = 1; i < bytes; ++i)
            torn |= p[i] != p[0];
        c.release(b);
    }
    writer.join();
    EXPECT_GT(reads, 0);
    EXPECT_FALSE(torn);
}
