#pragma once
#include "plugins/measure/MeasureObjects.h"
#include "plugins/measure/Microscope.h"
#include "plugins/measure/ObjectsLoader.h"
#include "plugins/measure/TransformContext.h"

#include "plugin_framework/IWorkspace.h"
#include "plugin_framework/TransformHelper.h"

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace app {
class ILiveViewMapping;
class IViewBase;
} // namespace app

namespace Measure {

class ObjectLayer;
class FramePictures;
struct LayerState;

// How a workspace reaches its own device's live view controller and video format. The plug-in fills it from
// the host; tests give their own. Both answer empty when the device has none.
struct DeviceAccess {
    std::function<std::shared_ptr<app::ILiveViewMapping>(const vyn::DeviceInfo&)> liveViewController;
    // Width and height of the device's current video format, before the view's rotation.
    std::function<Point(const vyn::DeviceInfo&)> videoFormatSize;
    // Any thread: runs work on the GUI thread later. Without it a load of objects holds the GUI thread.
    ObjectsLoader::Post onGuiThread;
};

// The appearance values the renderer needs, taken on the GUI thread with the objects.
struct RenderSettings {
    bool showOverlay = true;
    bool showScaleBar = true;
    int alignment = 1;
    float scaleBarSize = 1.0f;
    int maxScalingWidth = 400;
    int edgeSize = 5;
    std::uint32_t labelTextColor = 0xFFFFFFFF;
    std::uint32_t labelBackColor = 0xFF2D2D30;
    std::uint32_t labelBorderColor = 0xFF007ACC;
    int fontSize = 13;
    bool operator==(const RenderSettings&) const = default;
};

// Everything a frame drawn away from the live view needs: copies only, published under the workspace's scene
// lock by the GUI thread, so the saving or recording thread never touches objects, settings or controls.
struct Scene {
    std::vector<ObjectDrawing> objects;
    RenderSettings settings;
    bool calibrated = false; // a magnification is selected
    float dotsPerUnit = 1.0f;
    std::wstring unitSymbol;
    bool calibrationOnly = false; // a calibration runs here: only its line is drawn
    std::uint64_t serial = 0;     // counts the workspace's published scenes: this one's place among them
};

// The measurement plug-in's state for one device: its objects with selection and undo history, its
// microscopes, and the mapping between its live view and its image. GUI thread, except scene(), which any
// thread may call; a load of a file builds its objects on the loader's thread (loadObjectsFile).
class Workspace : public app::Plugin::IWorkspace, public ITransformContext {
public:
    using SelectionHandler = std::function<void(app::IViewBase*, std::shared_ptr<IMeasureObject>)>;

    Workspace(app::Plugin::PluginContext* context, vyn::DeviceInfo device);
    // Writes the device's microscope file; a failed write is logged, never thrown.
    ~Workspace() override;

    // Writes the previous device's microscope file, reads the new device's, and falls back to "Microscope 1".
    void setDevice(const vyn::DeviceInfo& info) override;

    DeviceAccess access;
    // The plug-in's step for every object that enters the list (drawn, loaded, restored): its handlers. GUI thread,
    // or a load's building thread for an object no other thread holds yet.
    ObjectAdoption objectAdopted;

    // ITransformContext.
    Point imageToView(Point point) override;
    Point viewToImage(Point point) override;
    float dotsPerUnit() override;
    float pixelRatio() override { return viewPixelRatio; }
    std::shared_ptr<IMeasureObject> hoveredObject() override { return hovered; }
    std::vector<std::shared_ptr<IMeasureObject>> selectedObjects() override { return selection; }
    IntRect imageRectInView() override;
    IntRect imageRect() override;
    std::wstring unitSymbol() override;
    std::string formatValue(float value) override;
    unsigned shownMeasurands() override;

    // The displayed picture's size: the device's format, turned with its view.
    Point displayedSize();
    std::shared_ptr<app::ILiveViewMapping> liveViewController();
    // Made on first use over this workspace's own device's live view controller, which it fetches again when
    // the view was closed and opened anew; empty while the device has no live view.
    std::unique_ptr<app::Plugin::TransformHelper>& helper();
    void setPixelRatio(float ratio) { viewPixelRatio = ratio; }

    // Objects.
    void addObject(std::shared_ptr<IMeasureObject> object);
    void removeObject(const std::shared_ptr<IMeasureObject>& object);
    void removeSelected();
    std::vector<std::shared_ptr<IMeasureObject>> objectList();
    std::size_t objectCount();
    std::shared_ptr<IMeasureObject> hitTest(Point viewPoint, int mode);
    // The object whose label lies under a view point, the one drawn last (on top) first; empty when none.
    std::shared_ptr<IMeasureObject> labelAt(Point viewPoint);
    bool isSelected(const std::shared_ptr<IMeasureObject>& object);
    void selectObject(const std::shared_ptr<IMeasureObject>& object, bool add);
    void addToSelection(const std::vector<std::shared_ptr<IMeasureObject>>& objects);
    void notifySelectionChanged();
    // The video format changed: objects follow in relative points.
    void setImageSize(Point size);
    void storeRelativePoints(Point size, bool visible);
    // The live view turned or mirrored: objects follow in image pixels.
    void applyViewTransform(bool flipH, bool flipV, float rotation);
    bool objectsVisible() const { return visible; }

    // The objects document {"objects": [...]}; the calibration line is written only when asked.
    std::string serializeObjects(bool withCalibration = true);
    // What a document held besides the objects made of it.
    struct ObjectsRead {
        std::size_t unknownType = 0;       // skipped: the calibration line and codes of no object
        std::size_t withoutAppearance = 0; // took the appearance settings for what their record lacks
    };
    // Parses a document into new objects (not yet in the list); false, with the reason, when any part fails, when
    // it holds more than a file may (maxObjectsPerFile, maxPointsPerFile) or when none of its objects is one of a
    // known type with points (taking it would replace the user's objects with nothing).
    bool parseObjects(const std::string& text, std::vector<std::shared_ptr<IMeasureObject>>& parsed, std::string& error,
                      ObjectsRead* read = nullptr);
    // Throws std::runtime_error, writing nothing, when the file would hold more than the load takes (as many
    // objects, points, annotation text, bytes or values); and what helper::writeFile throws.
    void writeObjectsFile(const std::wstring& path);
    // Replaces the objects by a file's; a file that cannot be read whole, or is larger or deeper than an objects
    // file may be (checked before it is parsed), changes nothing. Empty on success (one line logged), else why
    // (also logged).
    std::string readObjectsFile(const std::string& utf8Path);
    // readObjectsFile away from the GUI thread (access.onGuiThread): the file is read and checked, and its objects
    // built and fitted to the picture, on the loader's thread; they replace the objects shown at once when ready.
    // Until then the objects shown stay, and for good when the file is refused. A load started while one runs
    // takes its place; the close of the workspace ends it within milliseconds. done (empty on success, else why)
    // and progress: GUI thread, never after the workspace is gone.
    void loadObjectsFile(const std::string& utf8Path, std::function<void(const std::string& error)> done,
                         std::function<void(const LoadProgress&)> progress = nullptr);
    bool loadRunning() const { return loader && loader->running(); }
    // Ends a load that runs, handing nothing over, and waits for its threads: nothing of it is posted to the GUI
    // thread afterwards.
    void stopLoad() { loader.reset(); }
    // False, logged, when the file could not be written.
    bool exportCsv(const std::wstring& path);
    std::string csvText();

    // History.
    void pushHistory(const std::shared_ptr<IMeasureObject>& changed = nullptr);
    void undo();
    void redo();
    bool canUndo() const { return historyPosition > 1; }
    bool canRedo() const { return historyPosition < static_cast<int>(history.size()); }
    int historyIndex() const { return historyPosition; }
    std::size_t historySize() const { return history.size(); }
    static constexpr int historyLimit = 200;
    // The memory the kept states may take: with very many objects fewer than historyLimit states are kept, the
    // oldest going first.
    std::size_t historyByteLimit = std::size_t{512} << 20;

    // Microscopes.
    std::vector<std::shared_ptr<Microscope>> microscopes;
    std::shared_ptr<Microscope> selectedMicroscope;
    void addMicroscope(const std::wstring& name);
    void selectMicroscope(const std::wstring& name);
    // The last microscope stays; removing the selected one selects the first that is left.
    void removeMicroscope(const std::wstring& name);
    bool renameMicroscope(std::size_t index, const std::wstring& name);
    std::vector<std::wstring> microscopeNames() const;
    std::shared_ptr<Configuration> selectedConfiguration() const;
    // Never leaves the list empty: a document that cannot be read whole gives "Microscope 1", or leaves the list as
    // it was when keepOnFailure is set. False when the document was not read whole.
    bool readMicroscopes(const std::string& text, bool keepOnFailure = false);
    std::string writeMicroscopes() const;
    // The base of this plug-in's per-device file names (app::deviceFileName) in UTF-8.
    static std::string deviceFileName(const vyn::DeviceInfo& device);
    std::wstring microscopeFilePath() const;

    // Rendering.
    // GUI thread, before a live-view frame: each object's label text, its size by measureLabel (in view pixels
    // at fontPixels) and its place in the view, for the objects from the first'th on (a frame draws from the last
    // object back, and those under what a frame can draw are never drawn). A text is built again only when its
    // object, the measurands shown or the calibration changed, and measured again only then or at another font size.
    void layoutLabels(const std::function<Point(const std::wstring&)>& measureLabel, int fontPixels,
                      std::size_t first = 0);
    // GUI thread: copies the objects and settings into the scene being built, reusing the storage of the scene
    // before last unless another thread still holds it, and publishes it for frames drawn elsewhere. The objects
    // before the first'th are left unfilled (ObjectDrawing::filled), except while a calibration runs. The reference
    // holds until publishScene.
    // withHover false draws the object under the pointer as any other and leaves the objects being edited out (the
    // layer's scenes: neither the pointer's moves nor a drag change them; the live view draws those objects over the
    // layer itself, frameDrawings).
    const Scene& buildScene(bool calibrationOnly, std::size_t first = 0, bool withHover = true);
    // GUI thread: the layer's scene (buildScene without hover) with its labels laid out for the view as it stands
    // at beginLayerScene, built a part at a time so that no frame is held by many objects: beginLayerScene starts
    // it (labelsMayMove: the published scene holds these objects, which only another view moves the labels of),
    // and each continueLayerScene goes on where the last one stopped until the deadline, publishing the scene once
    // every object is in it (true). A list that changes meanwhile starts it again; buildScene ends it.
    void beginLayerScene(bool labelsMayMove);
    bool continueLayerScene(const std::function<Point(const std::wstring&)>& measureLabel, int fontPixels,
                            std::chrono::steady_clock::time_point deadline);
    bool layerSceneUnderWay() const { return sceneBuild.has_value(); }
    // GUI thread: a scene of the settings and calibration as they stand, without objects (the scale bar of a view
    // whose first scene is under way).
    Scene sceneWithoutObjects();
    // GUI thread: the objects being edited (dragged), each with its label laid out anew, then the object under the
    // pointer as under the pointer, in that order; empty without them.
    void frameDrawings(std::vector<ObjectDrawing>& out, const std::function<Point(const std::wstring&)>& measureLabel,
                       int fontPixels);
    // GUI thread: the objects a drag moves, from its first move to its end (empty): the layer's scenes leave them out
    // meanwhile, so that a drag among many objects moves them at every frame without drawing the layer again.
    void setEdited(std::vector<std::shared_ptr<IMeasureObject>> objects);
    // GUI thread: the live view shows the layer's picture of the scene of that serial. Objects whose drag ended are
    // drawn apart until then, for the pictures before lack them.
    void pictureShown(std::uint64_t serial);
    // At most this many objects are drawn apart while edited: a drag of a larger selection goes through the layer.
    static constexpr std::size_t mostEdited = 64;
    void publishScene();
    // Any thread: the last published scene (a copy, or shared: it never changes once published), and how many
    // scenes were published before it.
    Scene scene();
    std::shared_ptr<const Scene> sharedScene();
    // GUI thread: whether the published scene no longer holds what the objects would draw now: another list,
    // selection, object under the pointer, appearance settings, calibration or measurands shown; or, of the
    // objects themselves, one of those selected or under the pointer, or one of the next `sweep` others, taken in
    // turn from frame to frame (a change that comes by none of these ways shows within a few frames), drawing
    // otherwise. Cheap beside building the scene: of most objects it looks only at their place in the list.
    bool sceneOutdated(std::size_t sweep);
    // GUI thread, after layoutLabels for another view of the same objects: gives the published scene its labels'
    // new places in place, as a scene of its own (another serial), when no other thread holds it; false, with
    // nothing changed, when one does (buildScene then). A view's step costs this, not a build of every drawing.
    bool movePublishedLabels();
    // Whether another thread holds the published scene.
    bool publishedSceneHeld();

    // The layer that draws many objects away from the GUI thread for the live view, and what the live view's
    // frames keep of it (GUI thread); made by the plug-in on first use.
    std::unique_ptr<ObjectLayer> layer;
    std::unique_ptr<LayerState> layerState;
    // The picture of the published scene's objects that saved and recorded frames of many objects are given (any
    // thread).
    const std::shared_ptr<FramePictures> framePictures;

    // The calibration line of a calibration running in this workspace, if any (set by the calibration).
    std::shared_ptr<IMeasureObject> calibrationLine;

    bool pointerInside = false;
    bool labelStyleChanged = true;

    // The process-wide list of selection listeners; an id removes its handler again.
    static int addSelectionHandler(SelectionHandler handler);
    static void removeSelectionHandler(int id);

private:
    using Snapshot = std::vector<ObjectState>;
    // A file's objects, made away from the list, with the history state they make.
    struct Loaded {
        std::filesystem::path path;
        std::vector<std::shared_ptr<IMeasureObject>> objects;
        Snapshot state;
        ObjectsRead read;
        std::string error; // empty when the file was taken
    };
    // Any thread: reads, checks and builds the file's objects for the context, fitted to a picture of imageSize and
    // adopted, touching nothing of the workspace. A control's cancel ends it with LoadCancelled.
    static Loaded readLoad(ITransformContext* context, const std::filesystem::path& path, Point imageSize,
                           const Appearance& appearance, const ObjectAdoption& adopt, LoadControl* control);
    // Makes the objects of a document tree of any form, or says what is wrong with it.
    static bool walkDocument(ITransformContext* context, nlohmann::json document,
                             std::vector<std::shared_ptr<IMeasureObject>>& parsed, std::string& error,
                             ObjectsRead* read, LoadControl* control);
    // The path a load reads: a relative one in the user data folder.
    std::filesystem::path objectsFilePath(const std::string& utf8Path) const;
    // replaceObjects with a load's objects and the state they make; logs the load.
    void takeLoaded(Loaded& loaded);
    // Any thread, as objectAdopted.
    void adopt(const std::shared_ptr<IMeasureObject>& object);
    void restoreHistory();
    // Records a state without telling the listener: callers holding the object mutex tell it after unlocking,
    // since the listener reads the object list.
    bool recordHistory(const std::shared_ptr<IMeasureObject>& changed);
    bool recordState(Snapshot entry);
    // Replaces the list by new objects, a load's or those restored from the history, recording the state given in the
    // history.
    // adopted: the objects were adopted as they were made.
    void replaceObjects(std::vector<std::shared_ptr<IMeasureObject>> replacing, Snapshot* state = nullptr,
                        bool adopted = false);
    void writeMicroscopeFile(const vyn::DeviceInfo& device) const;
    // The microscope file of the device whose file-name base that is, in the user data folder.
    std::wstring microscopeFileName(const std::wstring& deviceBase) const;

    std::mutex mutex; // the object list
    std::vector<std::shared_ptr<IMeasureObject>> objects;
    std::vector<std::shared_ptr<IMeasureObject>> selection;
    std::shared_ptr<IMeasureObject> hovered;
    static std::size_t snapshotBytes(const Snapshot& snapshot);
    std::vector<Snapshot> history;
    std::size_t historyBytes = 0;
    int historyPosition = 0;
    bool restoring = false;
    bool visible = true;
    float viewPixelRatio = 1.0f;
    float rotation = 0.0f;
    bool flipH = false;
    bool flipV = false;
    bool viewStateKnown = false;
    std::unique_ptr<app::Plugin::TransformHelper> transformHelper;

    // What label texts depend on besides their objects.
    struct LabelTextKey {
        unsigned measurands = 0; // one bit per measurand shown
        bool calibrated = false;
        int decimals = 0;
        float dotsPerUnit = 1.0f;
        std::wstring unit;
        bool operator==(const LabelTextKey&) const = default;
    };
    LabelTextKey labelTextKey();
    LabelTextKey lastLabelTextKey;
    std::uint64_t labelTextStamp = 0;
    // While labels are laid out: the view and the picture's rectangle in it, and what the texts show, taken once
    // for all objects.
    struct ViewMap {
        float ox = 0, oy = 0, sx = 1, sy = 1;
    };
    std::shared_ptr<app::ILiveViewMapping> frameView;
    ViewMap frameMap; // frameView's zoom and shift, or those a layer scene is laid out for
    IntRect frameRect;
    const LabelTextKey* frameText = nullptr;
    // The view's map and the picture's rectangle in it, as labels are laid out for them.
    struct LabelView {
        ViewMap map;
        IntRect rect;
        bool mapped = false; // a view with a zoom
    };
    LabelView currentLabelView();
    void beginLabelFrame(const LabelView& view);
    void endLabelFrame();
    void layoutLabel(IMeasureObject& object, const std::function<Point(const std::wstring&)>& measureLabel,
                     int fontPixels);

    RenderSettings currentSettings() const;

    std::shared_ptr<Scene> building;
    // buildScene's steps: the scene's settings and selection, then each object in turn (count: the drawings
    // filled).
    void fillSceneSettings(Scene& scene, bool calibrationOnly);
    void beginScene(bool calibrationOnly, bool withHover);
    void fillScene(std::size_t i, std::size_t first, std::size_t& count);
    // A layer scene under way.
    struct SceneBuild {
        LabelView view;
        bool labelsMayMove = false;
        std::size_t objectCount = 0; // the list's size when it began
        enum { Labels, Drawings } phase = Labels;
        std::size_t next = 0; // the object the phase goes on with
        std::size_t filled = 0;
        bool begun = false;
        int framesForTheLayer = 0;
    };
    std::optional<SceneBuild> sceneBuild;
    std::mutex sceneMutex; // published, its serial and the spares
    std::vector<std::shared_ptr<Scene>> spareScenes;
    std::shared_ptr<const Scene> published;
    std::uint64_t publishedSerial = 0;
    // What the scene being built was made of, besides its drawings: the objects in its order, the selection (its
    // objects' places in the list) and the object under the pointer. Moved to the published side with it.
    struct SceneSource {
        std::vector<const IMeasureObject*> objects;
        std::vector<const IMeasureObject*> selection; // sorted
        std::vector<std::size_t> selectedPlaces;
        const IMeasureObject* hovered = nullptr;
        std::size_t hoveredPlace = 0;
        bool withHover = true;
        std::vector<const IMeasureObject*> edited; // sorted: left out of a scene without hover
        LabelTextKey text;
    } buildingSource, publishedSource;
    std::vector<std::shared_ptr<IMeasureObject>> edited;
    std::vector<const IMeasureObject*> editedSorted;
    // Edited before, until a picture of a scene published after lingeringAfter shows them.
    std::vector<std::shared_ptr<IMeasureObject>> lingering;
    std::uint64_t lingeringAfter = 0;
    bool isEdited(const IMeasureObject* object) const
    {
        return !editedSorted.empty() && std::binary_search(editedSorted.begin(), editedSorted.end(), object);
    }
    std::size_t sweepPlace = 0;
    ObjectDrawing sweepDrawing;

    // Last, so that it goes first: a load still running holds this workspace as its objects' context.
    std::unique_ptr<ObjectsLoader> loader;
};

} // namespace Measure
