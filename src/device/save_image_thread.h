#pragma once

#include "orvix/IImageBuffer.h"

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace app {

// Writes still images to BMP, PNG, JPEG or TIFF files (chosen by the path's extension) on a thread of its own, in
// the order they were queued. At most eleven requests wait; requests still waiting at destruction are written
// before the thread ends.
class save_image_thread {
public:
    // A request's own answer: an empty text when its file was written, otherwise the reason it was not.
    using Answer = std::function<void(const std::string& error)>;

    struct img_item {
        std::shared_ptr<orvix::IImageBuffer> image;
        std::wstring filename;
        int quality = 75;
        Answer answer;
    };

    save_image_thread();
    ~save_image_thread();
    save_image_thread(const save_image_thread&) = delete;
    save_image_thread& operator=(const save_image_thread&) = delete;

    // Any thread. Queues the image, which nothing else may write any more. False (and logged) when the queue is
    // full or the image cannot be written as that file type: nothing is queued then. A request with an answer
    // hears of its fate there only, once: of a refusal on the caller's thread before save_img returns false, of
    // the write on the worker thread, in place of resultCallback.
    bool save_img(std::shared_ptr<orvix::IImageBuffer> image, std::wstring path, int quality, Answer answer = {});

    // Installed by the application model; the worker does not call it.
    std::function<void(const std::wstring&)> savedCallback;
    // Worker thread: called after each request without an answer of its own, with its path and an empty text, or
    // the reason it was not written.
    std::function<void(const std::wstring& path, const std::string& error)> resultCallback;

    // Camera-library pixel format of an image type the worker writes; 0 for any other.
    static uint32_t sdk_pixel_format(int imageType);
    // The writer for the path's extension: 1 BMP, 2 PNG, 3 JPEG, 4 TIFF, 0 none.
    static int file_type(const std::wstring& path);

private:
    void run();
    void save_img_impl(img_item& item);

    std::thread worker;
    std::deque<std::shared_ptr<img_item>> pending;
    std::mutex pendingMutex;
    std::mutex wakeMutex;
    std::condition_variable wakeCondition;
    bool wakeRequested = false;
    std::atomic<bool> running{true};
};

} // namespace app
