#pragma once
#include "plugins/measure/Renderer.h"
#include "plugins/measure/Workspace.h"

#include <QImage>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

namespace orvix {
class Graphics;
class Image;
} // namespace orvix

namespace Measure {

// Where a layer's picture stands on its target: the image-to-target map as a zoom and a shift per axis (the view's
// turns and flips are in the objects' image pixels already), the target's size and the pixel ratio of its fonts.
struct LayerView {
    double ox = 0, oy = 0, sx = 1, sy = 1;
    Point size{};
    float pixelRatio = 1.0f;
    bool operator==(const LayerView&) const = default;
    Point map(Point p) const { return {float(ox + p.x * sx), float(oy + p.y * sy)}; }
    // This map and size, with no bound on the drawing.
    OverlayRenderer::Target target() const;
    // A picture in the image's own pixels.
    static LayerView ofImage(int width, int height);
};

// The objects of one scene drawn at one view, with nothing else (no scale bar, no hint): what the live view shows of
// them until the next picture is complete, and what saved and recorded frames are given.
struct LayerPicture {
    std::uint64_t scene = 0; // the serial of the scene drawn
    LayerView view;
    QImage pixels; // ARGB32, not premultiplied: as the OpenGL driver blends, and QPainter draws it
    OverlayRenderer::Counts counts;
    double drawMs = 0;
};

// Draws scenes of many objects on a thread of its own ("measure-layer"), one picture at a time: the live view's
// GUI thread asks for the scene and view it shows and goes on, and the frames between show the last complete
// picture. A request for another scene or view stops the drawing under way. GUI thread, except latest.
class ObjectLayer {
public:
    // ready runs on the layer's thread after each picture is complete; it should only hand the news on.
    explicit ObjectLayer(std::function<void()> ready);
    // Stops the drawing under way and waits for the thread.
    ~ObjectLayer();
    ObjectLayer(const ObjectLayer&) = delete;
    ObjectLayer& operator=(const ObjectLayer&) = delete;

    // Draws the scene at the view next, unless that is what is drawn or was drawn last.
    void request(std::shared_ptr<const Scene> scene, std::uint64_t serial, const LayerView& view);
    // Stops the drawing under way (its scene is let go at once): the view moves on.
    void cancel();
    // Any thread: the last complete picture; empty before the first.
    std::shared_ptr<const LayerPicture> latest() const;
    // Whether the picture of what was asked last is complete.
    bool complete() const;

    // The picture of a scene's objects at a view, on the calling thread. A cancel that is seen stops the drawing;
    // the picture then holds what it reached (counts.cancelled).
    static LayerPicture draw(const Scene& scene, std::uint64_t serial, const LayerView& view,
                             const std::atomic<bool>* cancel = nullptr);

private:
    struct Job {
        std::shared_ptr<const Scene> scene;
        std::uint64_t serial = 0;
        LayerView view;
    };
    void run();

    std::function<void()> ready_;
    mutable std::mutex mutex_;
    std::condition_variable wake_;
    std::optional<Job> next_;
    std::uint64_t askedSerial_ = 0;
    std::optional<LayerView> askedView_;
    std::shared_ptr<const LayerPicture> latest_;
    std::atomic<bool> cancel_{false};
    bool quit_ = false;
    std::thread thread_;
};

// The last picture of a workspace's objects at the size of the frames saved or recorded, for the frames that follow
// with the same scene: a recording of many objects draws them once, not at every frame. Any thread.
class FramePictures {
public:
    std::shared_ptr<const LayerPicture> of(const std::shared_ptr<const Scene>& scene, int width, int height);
    // The picture as an image of the graphics, uploaded once for the frames that follow while the picture stands:
    // shared by graphics whose drivers share images (one kind), else kept for that graphics alone.
    std::shared_ptr<orvix::Image> imageOf(const std::shared_ptr<const LayerPicture>& picture, orvix::Graphics& g);

private:
    std::mutex mutex_; // held while a picture is drawn: a second frame thread waits for it rather than draw it again
    std::shared_ptr<const LayerPicture> last_;
    std::mutex imageMutex_;
    struct Uploaded {
        std::shared_ptr<const LayerPicture> picture;
        const void* kind = nullptr;
        int graphics = 0; // the serial of the graphics, for a driver of no kind
        std::shared_ptr<orvix::Image> image;
    } uploaded_;
};

// What a workspace's live view keeps of its layer between frames (GUI thread): whether its frames draw the objects
// through the layer, the picture it shows as a texture of the view's graphics, and when the scene was built last.
struct LayerState {
    bool layered = false;
    std::size_t countWhenDirect = 0; // the object count of the direct frame that left objects out
    std::optional<LayerView> builtView;
    std::optional<LayerView> buildingView; // of the scene under way
    std::optional<LayerView> lastView; // of the frame before
    std::int64_t builtMs = 0;
    std::shared_ptr<const LayerPicture> shown;
    std::shared_ptr<const LayerPicture> told; // the last picture logged as the view's
    std::shared_ptr<orvix::Image> texture;
    Scene hoverScene; // the object under the pointer, drawn over the picture
    int textureGraphics = 0; // the serial of the graphics the texture was made with
};

} // namespace Measure
