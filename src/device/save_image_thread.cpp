#include "device/save_image_thread.h"

#include "ImageUtil/Image.h"
#include "helper/TextUtil.h"
#include "vyn/ImageBuffer.h"

#include <algorithm>
#include <stdexcept>

#include <spdlog/spdlog.h>

namespace app {

namespace {
constexpr size_t maxPending = 11;

enum FileType { NoFile = 0, Bmp = 1, Png = 2, Jpeg = 3, Tiff = 4 };

// The extension as a file-system path has it: from the last dot of the name after the last slash or backslash;
// a name that is empty, "." or "..", or whose only dot is its first character, has none.
std::wstring extensionOf(const std::wstring& path)
{
    const size_t slash = path.find_last_of(L"/\\");
    const std::wstring name = slash == std::wstring::npos ? path : path.substr(slash + 1);
    if (name.empty() || name == L"." || name == L"..")
        return {};
    const size_t dot = name.find_last_of(L'.');
    if (dot == std::wstring::npos || dot == 0)
        return {};
    return name.substr(dot);
}
} // namespace

save_image_thread::save_image_thread()
{
    worker = std::thread([this] { run(); });
}

save_image_thread::~save_image_thread()
{
    running = false;
    {
        std::lock_guard lock(wakeMutex);
        wakeRequested = true;
    }
    wakeCondition.notify_all();
    worker.join();
}

uint32_t save_image_thread::sdk_pixel_format(int imageType)
{
    switch (imageType) {
    case 1:
        return vyn::PixelFormat::BGR8;
    case 2:
        return vyn::PixelFormat::BGRa8;
    case 3:
        return vyn::PixelFormat::BGRa16;
    case 4:
        return vyn::PixelFormat::Mono8;
    case 9:
        return vyn::PixelFormat::Mono16;
    default:
        return 0;
    }
}

int save_image_thread::file_type(const std::wstring& path)
{
    const std::wstring ext = extensionOf(path);
    if (ext == L".bmp")
        return Bmp;
    if (ext == L".png")
        return Png;
    if (ext == L".jpeg" || ext == L".jpg")
        return Jpeg;
    if (ext == L".tiff")
        return Tiff;
    return NoFile;
}

bool save_image_thread::save_img(std::shared_ptr<orvix::IImageBuffer> image, std::wstring path, int quality,
                                 Answer answer)
{
    const auto refuse = [&answer](const std::string& reason) {
        if (answer) {
            answer(reason);
        }
        return false;
    };
    // A snapshot the user asked for is never lost without a word.
    if (file_type(path) == NoFile) {
        spdlog::error("save_image_thread::save_img: no image file type for '{}'", helper::toUtf8(path));
        return refuse("No image file type for '" + helper::toUtf8(path) + "'.");
    }
    if (!image || sdk_pixel_format(image->pixelFormat()) == 0) {
        spdlog::error("save_image_thread::save_img_impl: Invalid Image Type.");
        return refuse("Invalid Image Type.");
    }
    auto item = std::make_shared<img_item>();
    item->image = std::move(image);
    item->filename = std::move(path);
    item->quality = quality;
    item->answer = std::move(answer);
    size_t waiting = 0;
    {
        // Count and append in one step, so several producers cannot overfill the queue between them.
        std::lock_guard lock(pendingMutex);
        waiting = pending.size();
        if (waiting < maxPending) {
            pending.push_back(item);
        }
    }
    if (waiting >= maxPending) {
        spdlog::error("save_image_thread::save_img: {} images are waiting; '{}' is not saved", waiting,
                      helper::toUtf8(item->filename));
        answer = std::move(item->answer);
        return refuse(std::to_string(waiting) + " images are waiting to be written; '" +
                      helper::toUtf8(item->filename) + "' is not saved.");
    }
    {
        std::lock_guard lock(wakeMutex);
        wakeRequested = true;
    }
    wakeCondition.notify_all();
    return true;
}

void save_image_thread::run()
{
    for (;;) {
        {
            std::unique_lock lock(wakeMutex);
            wakeCondition.wait(lock, [this] { return wakeRequested; });
            wakeRequested = false;
        }
        // Everything waiting is written, also after the destructor asked the thread to end.
        for (;;) {
            std::shared_ptr<img_item> item;
            {
                std::lock_guard lock(pendingMutex);
                if (pending.empty())
                    break;
                item = std::move(pending.front());
                pending.pop_front();
            }
            std::string error;
            try {
                save_img_impl(*item);
            } catch (const std::exception& e) {
                error = e.what();
                spdlog::error("error in save_image_thread: {}\n", error);
            }
            try {
                if (item->answer) {
                    item->answer(error);
                } else if (resultCallback) {
                    resultCallback(item->filename, error);
                }
            } catch (const std::exception& e) {
                spdlog::error("save_image_thread::run() failed: {}", e.what());
            }
        }
        if (!running)
            return;
    }
}

void save_image_thread::save_img_impl(img_item& item)
{
    const int type = file_type(item.filename);
    const kelpix::image_descriptor d = ImageUtil::lock_image_descriptor(item.image);
    const uint32_t format = sdk_pixel_format(item.image ? item.image->pixelFormat() : 0);
    if (format == 0) {
        spdlog::error("save_image_thread::save_img_impl: Invalid Image Type.");
        throw std::runtime_error("Invalid Image Type.");
    }
    vyn::Error err(vyn::ErrorMode::Record);
    auto buffer = vyn::ImageBuffer::wrapMemory(
        d.data, static_cast<size_t>(d.height) * d.stride, d.stride,
        {format, static_cast<int32_t>(item.image->width()), static_cast<int32_t>(item.image->height())}, {}, err);
    if (!buffer || err.isError())
        throw std::runtime_error(err.message());
    bool ok = false;
    switch (type) {
    case Bmp:
        ok = buffer->saveAsBmp(item.filename, {}, err);
        break;
    case Png:
        ok = buffer->saveAsPng(item.filename, {}, err);
        break;
    case Jpeg:
        ok = buffer->saveAsJpeg(item.filename, vyn::JpegOptions{std::clamp(item.quality, 1, 100)}, err);
        break;
    case Tiff:
        ok = buffer->saveAsTiff(item.filename, {}, err);
        break;
    default:
        throw std::runtime_error("no image file type for " + helper::toUtf8(item.filename));
    }
    if (!ok)
        throw std::runtime_error(err.message());
}

} // namespace app
