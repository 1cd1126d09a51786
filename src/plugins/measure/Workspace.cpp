#include "plugins/measure/Workspace.h"

#include "plugins/measure/ObjectLayer.h"
#include "plugins/measure/ObjectsFileLimits.h"
#include "plugins/measure/Settings.h"
#include "plugins/measure/Units.h"

#include "helper/FileUtil.h"
#include "helper/NumberUtil.h"
#include "helper/TextUtil.h"
#include "liveview/ILiveViewMapping.h"
#include "plugin_framework/PluginBase.h"
#include "plugin_framework/PluginContext.h"
#include "plugin_framework/PluginHelpers.h"

#include <nlohmann/json.hpp>
#include <spdlog/spdlog.h>

#include <algorithm>
#include <atomic>
#include <charconv>
#include <cmath>
#include <filesystem>
#include <map>
#include <stdexcept>
#include <tuple>

using nlohmann::json;

namespace Measure {
namespace {

struct SelectionRegistry {
    std::mutex mutex;
    int nextId = 1;
    std::map<int, Workspace::SelectionHandler> handlers;
};

SelectionRegistry& selectionRegistry()
{
    static SelectionRegistry registry;
    return registry;
}

// Fixed notation in the C locale whatever the user's locale: files and labels must read the same everywhere.
std::string fixed(double value, int decimals)
{
    char buffer[128];
    const auto result = std::to_chars(buffer, buffer + sizeof(buffer), value, std::chars_format::fixed, decimals);
    if (result.ec != std::errc()) {
        return "nan";
    }
    return std::string(buffer, result.ptr);
}

// Whether this reference to a scene is the only one left, so that the scene may be written. Another thread's last
// release of it is a release operation on the count, which use_count reads relaxed: the fence after it orders that
// thread's reads of the scene before the writes that follow.
bool soleOwner(const std::shared_ptr<const Scene>& scene)
{
    if (scene.use_count() != 1) {
        return false;
    }
    std::atomic_thread_fence(std::memory_order_acquire);
    return true;
}

bool isCalibrationLine(const std::shared_ptr<IMeasureObject>& object)
{
    return object && object->type() == CalibrationType;
}

} // namespace

Workspace::Workspace(app::Plugin::PluginContext* context, vyn::DeviceInfo device)
    : IWorkspace(context, std::move(device)), framePictures(std::make_shared<FramePictures>())
{
    pushHistory();
}

Workspace::~Workspace()
{
    loader.reset(); // its objects point at this workspace
    // The layer's thread draws a scene of its own, never the objects; it ends before them all the same.
    layer.reset();
    if (!getDevice().isEmpty()) {
        writeMicroscopeFile(getDevice());
    }
    // 100000 objects and their history take a quarter of a second to free: the release thread frees them.
    selection.clear();
    hovered.reset();
    edited.clear();
    lingering.clear();
    releaseLater(std::make_tuple(std::move(objects), std::move(history), std::move(building), std::move(published),
                                 std::move(spareScenes)));
}

int Workspace::addSelectionHandler(SelectionHandler handler)
{
    auto& registry = selectionRegistry();
    std::lock_guard lock(registry.mutex);
    const int id = registry.nextId++;
    registry.handlers.emplace(id, std::move(handler));
    return id;
}

void Workspace::removeSelectionHandler(int id)
{
    auto& registry = selectionRegistry();
    std::lock_guard lock(registry.mutex);
    registry.handlers.erase(id);
}

void Workspace::notifySelectionChanged()
{
    std::vector<SelectionHandler> handlers;
    {
        auto& registry = selectionRegistry();
        std::lock_guard lock(registry.mutex);
        for (const auto& [id, handler] : registry.handlers) {
            handlers.push_back(handler);
        }
    }
    const auto first = selection.empty() ? nullptr : selection.front();
    for (const auto& handler : handlers) {
        handler(nullptr, first);
    }
}

// ---------------------------------------------------------------------------------------------------------------
// Device, view and calibration.

void Workspace::setDevice(const vyn::DeviceInfo& info)
{
    if (!getDevice().isEmpty() && !microscopes.empty() && &info != &device) {
        writeMicroscopeFile(getDevice());
    }
    IWorkspace::setDevice(info);
    transformHelper.reset();
    viewStateKnown = false;
    if (info.isEmpty()) {
        return;
    }
    try {
        // What cannot be read whole is kept beside the file, which this workspace writes when it goes.
        // A file an earlier version named otherwise (a name with characters a file name cannot hold) is read
        // until this workspace writes the current one.
        const auto path = app::deviceFileToRead(
            getDevice(), [this](const std::wstring& base) { return std::filesystem::path(microscopeFileName(base)); });
        helper::loadStoredFile(path, "microscope settings", helper::maxMicroscopeFileBytes,
                               [this](const std::string& text) { return readMicroscopes(text); });
    } catch (const std::exception& e) {
        spdlog::error("Workspace::setDevice failed: {}", e.what());
    }
    if (microscopes.empty()) {
        addMicroscope(L"Microscope 1");
        selectMicroscope(L"Microscope 1");
    }
}

std::unique_ptr<app::Plugin::TransformHelper>& Workspace::helper()
{
    // The workspace follows its own device's view, never the selected device's: each view shows its own
    // device's objects at their own zoom.
    if (!transformHelper && access.liveViewController) {
        if (auto current = access.liveViewController(getDevice())) {
            transformHelper = std::make_unique<app::Plugin::TransformHelper>(current);
            transformHelper->refresher = [this](std::shared_ptr<app::ILiveViewMapping>& found) {
                found = access.liveViewController(getDevice());
            };
        }
    }
    return transformHelper;
}

std::shared_ptr<app::ILiveViewMapping> Workspace::liveViewController()
{
    const auto& h = helper();
    auto current = h ? h->viewMapping() : nullptr;
    if (current && !viewStateKnown) {
        rotation = current->rotation();
        flipH = current->isFlipHorizontal();
        flipV = current->isFlipVertical();
        viewStateKnown = true;
    }
    return current;
}

Point Workspace::imageToView(Point point)
{
    if (frameView) {
        return {frameMap.ox + point.x * frameMap.sx, frameMap.oy + point.y * frameMap.sy};
    }
    const auto c = liveViewController();
    return c ? c->imageToView(point) : Point{0, 0};
}

Point Workspace::viewToImage(Point point)
{
    if (frameView) {
        return {(point.x - frameMap.ox) / frameMap.sx, (point.y - frameMap.oy) / frameMap.sy};
    }
    const auto c = liveViewController();
    return c ? c->viewToImage(point) : Point{0, 0};
}

std::shared_ptr<Configuration> Workspace::selectedConfiguration() const
{
    return selectedMicroscope ? selectedMicroscope->selected : nullptr;
}

float Workspace::dotsPerUnit()
{
    if (frameText) {
        return frameText->dotsPerUnit;
    }
    const auto config = selectedConfiguration();
    return config ? config->dotsPerUnit() : 1.0f;
}

std::wstring Workspace::unitSymbol()
{
    if (frameText) {
        return frameText->unit;
    }
    const auto config = selectedConfiguration();
    return config ? unitShortName(config->unit()) : std::wstring();
}

std::string Workspace::formatValue(float value)
{
    const bool calibrated = frameText ? frameText->calibrated : selectedConfiguration() != nullptr;
    if (!calibrated) {
        return "Not Calibrated.";
    }
    return fixed(value, frameText ? frameText->decimals : selectedConfiguration()->decimalPlanes());
}

unsigned Workspace::shownMeasurands()
{
    return frameText ? frameText->measurands : ITransformContext::shownMeasurands();
}

Point Workspace::displayedSize()
{
    const auto c = liveViewController();
    Point size{0, 0};
    if (access.videoFormatSize) {
        size = access.videoFormatSize(getDevice());
    }
    if (!(size.x > 0) || !(size.y > 0)) {
        return c ? c->rotatedImageSize() : Point{0, 0};
    }
    const int turned = c ? static_cast<int>(c->rotation()) : static_cast<int>(rotation);
    if (turned % 180 != 0) {
        std::swap(size.x, size.y);
    }
    return size;
}

IntRect Workspace::imageRect()
{
    const Point size = displayedSize();
    return {0, 0, helper::clampToInt(size.x), helper::clampToInt(size.y)};
}

IntRect Workspace::imageRectInView()
{
    if (frameView) {
        return frameRect;
    }
    if (!liveViewController()) {
        return {};
    }
    const Point size = displayedSize();
    const Point a = imageToView({0, 0});
    const Point b = imageToView(size);
    // A large zoom maps the picture's corners beyond any int.
    using helper::clampToInt;
    return {clampToInt(a.x), clampToInt(a.y), clampToInt(b.x), clampToInt(b.y)};
}

// ---------------------------------------------------------------------------------------------------------------
// Objects.

void Workspace::adopt(const std::shared_ptr<IMeasureObject>& object)
{
    // Drawn, loaded and restored objects are all treated alike: they keep their relative points current and
    // carry the plug-in's handlers.
    auto follow = [this](IMeasureObject* changed) { changed->updateRelativePoints(displayedSize()); };
    object->onMoved = follow;
    object->onEdited = follow;
    if (objectAdopted) {
        objectAdopted(object);
    }
}

void Workspace::addObject(std::shared_ptr<IMeasureObject> object)
{
    if (!object) {
        return;
    }
    {
        std::lock_guard lock(mutex);
        adopt(object);
        object->updateRelativePoints(displayedSize());
        objects.push_back(object);
        if (!isCalibrationLine(object)) {
            recordHistory(object);
        }
    }
    if (changedCallback) {
        changedCallback(this);
    }
}

void Workspace::removeObject(const std::shared_ptr<IMeasureObject>& object)
{
    if (!object) {
        return;
    }
    {
        std::lock_guard lock(mutex);
        std::erase(objects, object);
        std::erase(selection, object);
        if (hovered == object) {
            hovered.reset();
        }
        if (!isCalibrationLine(object)) {
            recordHistory(nullptr);
        }
    }
    if (changedCallback) {
        changedCallback(this);
    }
    notifySelectionChanged();
}

void Workspace::removeSelected()
{
    {
        std::lock_guard lock(mutex);
        for (const auto& object : selection) {
            std::erase(objects, object);
            if (hovered == object) {
                hovered.reset();
            }
        }
        selection.clear();
        recordHistory(nullptr);
    }
    if (changedCallback) {
        changedCallback(this);
    }
    notifySelectionChanged();
}

std::vector<std::shared_ptr<IMeasureObject>> Workspace::objectList()
{
    std::lock_guard lock(mutex);
    return objects;
}

std::size_t Workspace::objectCount()
{
    std::lock_guard lock(mutex);
    return objects.size();
}

std::shared_ptr<IMeasureObject> Workspace::hitTest(Point viewPoint, int mode)
{
    hovered.reset();
    for (const auto& object : objectList()) {
        if (object->hitTest(mode != 0, viewPoint.x, viewPoint.y)) {
            hovered = object;
            return object;
        }
    }
    return nullptr;
}

std::shared_ptr<IMeasureObject> Workspace::labelAt(Point viewPoint)
{
    const auto list = objectList();
    for (auto it = list.rbegin(); it != list.rend(); ++it) {
        const auto* measure = dynamic_cast<const MeasureObject*>(it->get());
        if (measure && measure->labelContains(viewPoint)) {
            return *it;
        }
    }
    return nullptr;
}

bool Workspace::isSelected(const std::shared_ptr<IMeasureObject>& object)
{
    return std::find(selection.begin(), selection.end(), object) != selection.end();
}

void Workspace::selectObject(const std::shared_ptr<IMeasureObject>& object, bool add)
{
    if (!object && add) {
        return;
    }
    if (!add) {
        selection.clear();
    }
    if (object) {
        selection.push_back(object);
    }
    notifySelectionChanged();
}

void Workspace::addToSelection(const std::vector<std::shared_ptr<IMeasureObject>>& added)
{
    selection.insert(selection.end(), added.begin(), added.end());
    notifySelectionChanged();
}

void Workspace::setImageSize(Point size)
{
    {
        std::lock_guard lock(mutex);
        if (static_cast<int>(rotation) % 180 != 0) {
            std::swap(size.x, size.y);
        }
        for (const auto& object : objects) {
            object->restoreFromRelativePoints(size);
        }
        visible = true;
    }
    if (changedCallback) {
        changedCallback(this);
    }
}

void Workspace::storeRelativePoints(Point size, bool visibleAfter)
{
    std::lock_guard lock(mutex);
    visible = visibleAfter;
    for (const auto& object : objects) {
        object->updateRelativePoints(size);
    }
}

void Workspace::applyViewTransform(bool newFlipH, bool newFlipV, float newRotation)
{
    liveViewController(); // records the state the objects were drawn in, on first use
    std::lock_guard lock(mutex);
    if (newRotation != rotation) {
        const bool clockwise = static_cast<int>(newRotation - rotation + 360.0f) % 360 == 90;
        rotation = newRotation;
        for (const auto& object : objects) {
            clockwise ? object->rotateRight(displayedSize()) : object->rotateLeft(displayedSize());
        }
    }
    if (newFlipH != flipH) {
        flipH = newFlipH;
        for (const auto& object : objects) {
            object->flipHorizontal(displayedSize());
        }
    }
    if (newFlipV != flipV) {
        flipV = newFlipV;
        for (const auto& object : objects) {
            object->flipVertical(displayedSize());
        }
    }
    viewStateKnown = true;
}

// ---------------------------------------------------------------------------------------------------------------
// The objects document, its files and the CSV export.

std::string Workspace::serializeObjects(bool withCalibration)
{
    try {
        json list = json::array();
        for (const auto& object : objects) {
            if (!withCalibration && isCalibrationLine(object)) {
                continue;
            }
            json record;
            object->serialize(record);
            list.push_back(std::move(record));
        }
        json document = json::object();
        document["objects"] = std::move(list);
        return document.dump(4, ' ', false, json::error_handler_t::strict);
    } catch (const std::exception& e) {
        spdlog::error("Failed to save measure objects. what(): {}", e.what());
        return {};
    }
}

bool Workspace::parseObjects(const std::string& text, std::vector<std::shared_ptr<IMeasureObject>>& parsed,
                             std::string& error, ObjectsRead* read)
{
    json document;
    try {
        document = parseObjectsDocument(text);
    } catch (const std::exception& e) {
        error = e.what();
        spdlog::error("Failed to deserialize measure objects. what(): {}", error);
        return false;
    }
    return walkDocument(this, std::move(document), parsed, error, read, nullptr);
}

bool Workspace::walkDocument(ITransformContext* context, json document,
                             std::vector<std::shared_ptr<IMeasureObject>>& parsed, std::string& error,
                             ObjectsRead* read, LoadControl* control)
{
    try {
        // The document of a large file takes a quarter of the load to free: the release thread frees it meanwhile.
        struct Release {
            json& document;
            ~Release() { releaseLater(std::move(document)); }
        } release{document};
        if (!document.is_object()) {
            throw std::runtime_error("the document is not a JSON object");
        }
        // A document without the list is no objects file (a settings file picked by mistake): taking it as an
        // empty list would replace the user's objects with none.
        const auto it = document.find("objects");
        if (it == document.end() || it->is_null()) {
            throw std::runtime_error("the file has no \"objects\" list");
        }
        if (!it->is_array() && !it->is_object()) {
            throw std::runtime_error("\"objects\" is not a list");
        }
        ObjectsRead counts;
        std::size_t shown = 0, done = 0;
        const json nothing = json::object();
        parsed.reserve(it->size());
        for (const json& element : *it) {
            if (control && ++done % 1024 == 0) {
                control->checkCancelled();
                control->report({LoadProgress::Building, done, it->size()});
            }
            const json& record = element.is_null() ? nothing : element;
            if (!record.is_object()) {
                throw std::runtime_error("an element of \"objects\" is not an object");
            }
            const json& type = record.at("type");
            if (!type.is_number() && !type.is_boolean()) {
                throw std::runtime_error("\"type\" is not a number");
            }
            auto object = makeObject(
                type.is_boolean() ? (type.get<bool>() ? 1 : 0) : helper::clampToInt(type.get<double>()), context, {});
            if (!object) {
                ++counts.unknownType; // the calibration line and unknown codes are not recreated
                continue;
            }
            if (!object->deserialize(record)) {
                ++counts.withoutAppearance;
            }
            const auto& vertices = dynamic_cast<const VertexObject&>(*object);
            // Relative points take the place of as many points, never of none: without points nothing is drawn.
            shown += vertices.getPoints().empty() ? 0 : 1;
            parsed.push_back(std::move(object));
        }
        if (shown == 0 && !it->empty()) {
            throw std::runtime_error("the file holds no object of a known type with points");
        }
        if (read) {
            *read = counts;
        }
        return true;
    } catch (const LoadCancelled&) {
        throw;
    } catch (const std::exception& e) {
        parsed.clear();
        error = e.what();
        spdlog::error("Failed to deserialize measure objects. what(): {}", error);
        return false;
    }
}

void Workspace::writeObjectsFile(const std::wstring& path)
{
    // What the program writes it must read back: a file the load would refuse is not written, and its objects are
    // counted before the document is made. One that could not be made is written empty, as ever.
    ObjectsTally tally;
    for (const auto& object : objects) {
        const auto* vertices = dynamic_cast<const VertexObject*>(object.get());
        auto* annotation = dynamic_cast<AnnotationObject*>(object.get());
        std::string why = tally.element();
        if (why.empty() && vertices) {
            why = tally.record(object->type(), vertices->getPoints().size(), vertices->getRelativePoints().size(),
                               annotation ? std::int64_t(helper::toUtf8(annotation->getUserText()).size()) : -1);
        }
        if (!why.empty()) {
            throw std::runtime_error(why);
        }
    }
    const std::string text = serializeObjects();
    if (!text.empty()) {
        helper::checkStoredText(text, helper::maxObjectsFileBytes, helper::maxObjectsFileValues);
    }
    helper::writeFile(path, text);
}

std::filesystem::path Workspace::objectsFilePath(const std::string& utf8Path) const
{
    std::filesystem::path path(helper::toWide(utf8Path));
    if (path.is_relative()) {
        path = std::filesystem::path(context->userDataFolder()) / path;
    }
    return path;
}

Workspace::Loaded Workspace::readLoad(ITransformContext* context, const std::filesystem::path& path, Point imageSize,
                                      const Appearance& appearance, const ObjectAdoption& adopt, LoadControl* control)
{
    Loaded loaded;
    loaded.path = path;
    try {
        if (control) {
            control->report({LoadProgress::Reading});
        }
        // The stored files' rule: a file too large, too deep or of too many values is refused before it is parsed.
        const std::string text =
            helper::readStoredFile(path, helper::maxObjectsFileBytes, helper::maxObjectsFileValues);
        if (control) {
            control->checkCancelled();
        }
        const MadeWithAppearance madeWith(appearance);
        ObjectsDocument document;
        try {
            if (control) {
                control->report({LoadProgress::Checking});
            }
            document = readObjectsDocument(text, control);
        } catch (const LoadCancelled&) {
            throw;
        } catch (const std::exception& e) {
            loaded.error = e.what();
            spdlog::error("Failed to deserialize measure objects. what(): {}", loaded.error);
            return loaded;
        }
        if (!document.tree) {
            BuiltObjects built = buildObjects(context, document.records, imageSize, appearance, control, adopt);
            loaded.objects = std::move(built.objects);
            loaded.state = std::move(built.states);
            loaded.read = {document.skipped, built.withoutAppearance};
            return loaded;
        }
        // A form the records do not hold: the tree's walk reads it, or says what is wrong with it.
        if (!walkDocument(context, std::move(*document.tree), loaded.objects, loaded.error, &loaded.read, control)) {
            return loaded;
        }
        loaded.state.reserve(loaded.objects.size());
        std::size_t done = 0;
        for (const auto& object : loaded.objects) {
            if (control && ++done % 1024 == 0) {
                control->checkCancelled();
            }
            // Every object of a file is made with its points (walkDocument).
            static_cast<VertexObject&>(*object).fitToImage(imageSize);
            loaded.state.push_back(object->state());
            adopt(object);
        }
    } catch (const LoadCancelled&) {
        throw;
    } catch (const std::exception& e) {
        spdlog::error("Failed to load measure objects. what(): {}", e.what());
        loaded.objects.clear();
        loaded.error = e.what();
    }
    return loaded;
}

void Workspace::takeLoaded(Loaded& loaded)
{
    const std::size_t count = loaded.objects.size();
    replaceObjects(std::move(loaded.objects), &loaded.state, true);
    // One line for the whole file, however many objects lack what: a line per object would hold the window.
    std::string notes;
    if (loaded.read.unknownType > 0) {
        notes += "; " + std::to_string(loaded.read.unknownType) + " of no known type skipped";
    }
    if (loaded.read.withoutAppearance > 0) {
        notes += "; " + std::to_string(loaded.read.withoutAppearance) +
                 " without a whole appearance took the appearance settings";
    }
    spdlog::log(loaded.read.withoutAppearance > 0 ? spdlog::level::warn : spdlog::level::info,
                "Loaded {} measure objects from '{}'{}", count, loaded.path.string(), notes);
}

std::string Workspace::readObjectsFile(const std::string& utf8Path)
{
    try {
        const auto path = objectsFilePath(utf8Path);
        if (!std::filesystem::exists(path)) {
            return "The file does not exist.";
        }
        Loaded loaded =
            readLoad(this, path, displayedSize(), Appearance::fromSettings(), [this](auto& o) { adopt(o); }, nullptr);
        if (!loaded.error.empty()) {
            return loaded.error;
        }
        takeLoaded(loaded);
        return {};
    } catch (const std::exception& e) {
        spdlog::error("Failed to load measure objects. what(): {}", e.what());
        return e.what();
    }
}

void Workspace::loadObjectsFile(const std::string& utf8Path, std::function<void(const std::string& error)> done,
                                std::function<void(const LoadProgress&)> progress)
{
    std::filesystem::path path;
    try {
        path = objectsFilePath(utf8Path);
        if (!std::filesystem::exists(path)) {
            done("The file does not exist.");
            return;
        }
    } catch (const std::exception& e) {
        spdlog::error("Failed to load measure objects. what(): {}", e.what());
        done(e.what());
        return;
    }
    if (!access.onGuiThread) {
        done(readObjectsFile(helper::toUtf8(path.wstring())));
        return;
    }
    if (!loader) {
        loader = std::make_unique<ObjectsLoader>(access.onGuiThread);
    }
    // What the objects are fitted to and start from, taken here: the view and the settings are the GUI thread's.
    const Point size = displayedSize();
    const Appearance appearance = Appearance::fromSettings();
    loader->start(
        [this, path, size, appearance, done = std::move(done)](LoadControl& control) -> std::function<void()> {
            const auto adopting = [this](const std::shared_ptr<IMeasureObject>& object) { adopt(object); };
            auto loaded = std::make_shared<Loaded>(readLoad(this, path, size, appearance, adopting, &control));
            return [this, loaded, done] {
                if (loaded->error.empty()) {
                    takeLoaded(*loaded);
                }
                done(loaded->error);
            };
        },
        std::move(progress));
}

std::string Workspace::csvText()
{
    const std::string unit = helper::toUtf8(unitSymbol());
    std::string text = "\"Object Type\",\"Unit of Measurement\",\"ID\",\"Value\",\"Unit\"\n";
    for (const auto& object : objectList()) {
        const std::string type = typeName(object->type());
        const std::string id = std::to_string(object->id());
        auto line = [&](const char* name, float value, const std::string& suffix) {
            text += "\"" + type + "\",\"" + name + "\",\"" + id + "\",\"" + fixed(value, 6) + "\",\"" + suffix + "\"\n";
        };
        IMeasureObject* o = object.get();
        if (auto* m = dynamic_cast<IAreaMeasurand*>(o)) {
            line("Area", m->area(), unit + "\xC2\xB2");
        }
        if (auto* m = dynamic_cast<IArcAngle*>(o)) {
            line("Angle", m->angle(), "\xC2\xB0");
        }
        if (auto* m = dynamic_cast<IRectMeasurand*>(o)) {
            line("Width", m->width(), unit);
            line("Height", m->height(), unit);
        }
        if (auto* m = dynamic_cast<IPerimeterMeasurand*>(o)) {
            line("Perimeter", m->perimeter(), unit);
        }
        if (auto* m = dynamic_cast<IDiameterMeasurand*>(o)) {
            line("Diameter", m->diameter(), unit);
        }
        if (auto* m = dynamic_cast<IRadiusMeasurand*>(o)) {
            line("Radius", m->radius(), unit);
        }
        if (auto* m = dynamic_cast<ILengthMeasurand*>(o)) {
            line("Length", m->length(), unit);
        }
    }
    return text;
}

bool Workspace::exportCsv(const std::wstring& path)
{
    try {
        helper::writeFile(path, csvText());
        return true;
    } catch (const std::exception& e) {
        spdlog::error("Failed to save CSV. what(): {}", e.what());
        return false;
    }
}

// ---------------------------------------------------------------------------------------------------------------
// History.

void Workspace::pushHistory(const std::shared_ptr<IMeasureObject>& changed)
{
    if (recordHistory(changed) && changedCallback) {
        changedCallback(this);
    }
}

std::size_t Workspace::snapshotBytes(const Snapshot& snapshot)
{
    std::size_t bytes = sizeof(Snapshot) + snapshot.capacity() * sizeof(ObjectState);
    for (const ObjectState& s : snapshot) {
        bytes += (s.points.capacity() + s.relativePoints.capacity()) * sizeof(Point) +
                 s.userText.capacity() * sizeof(wchar_t);
    }
    return bytes;
}

bool Workspace::recordHistory(const std::shared_ptr<IMeasureObject>&)
{
    if (restoring) {
        return false;
    }
    // The calibration line is a temporary tool, not a measurement: it never enters the history.
    Snapshot entry;
    entry.reserve(objects.size());
    for (const auto& object : objects) {
        if (!isCalibrationLine(object)) {
            entry.push_back(object->state());
        }
    }
    return recordState(std::move(entry));
}

bool Workspace::recordState(Snapshot entry)
{
    if (restoring) {
        return false;
    }
    if (historyPosition > 1 && historyPosition <= static_cast<int>(history.size()) &&
        history[historyPosition - 1] == entry) {
        return false; // nothing but the calibration line changed
    }
    auto dropOldest = [this] {
        historyBytes -= snapshotBytes(history.front());
        history.erase(history.begin());
        historyPosition = std::max(historyPosition - 1, 0);
    };
    while (historyPosition < static_cast<int>(history.size())) {
        historyBytes -= snapshotBytes(history.back());
        history.pop_back();
    }
    ++historyPosition;
    if (historyPosition > historyLimit) {
        dropOldest();
    }
    historyBytes += snapshotBytes(entry);
    history.push_back(std::move(entry));
    while (historyBytes > historyByteLimit && history.size() > 1) {
        dropOldest();
    }
    return true;
}

void Workspace::undo()
{
    restoring = true;
    if (historyPosition > 1) {
        --historyPosition;
        restoreHistory();
    }
    restoring = false;
}

void Workspace::redo()
{
    restoring = true;
    if (historyPosition < static_cast<int>(history.size())) {
        ++historyPosition;
        restoreHistory();
    }
    restoring = false;
}

void Workspace::replaceObjects(std::vector<std::shared_ptr<IMeasureObject>> replacing, Snapshot* state, bool adopted)
{
    // The objects replaced go once the listeners have let go of them, on the release thread.
    std::vector<std::shared_ptr<IMeasureObject>> replaced;
    {
        std::lock_guard lock(mutex);
        replaced.swap(objects);
        // The new objects are new: the old selection and hover would point at objects no longer shown.
        selection.clear();
        hovered.reset();
        objects = std::move(replacing);
        for (const auto& object : objects) {
            if (!adopted) {
                adopt(object);
            }
        }
        if (calibrationLine) {
            objects.push_back(calibrationLine);
        }
        if (state) {
            recordState(std::move(*state));
        }
    }
    if (changedCallback) {
        changedCallback(this);
    }
    notifySelectionChanged();
    releaseLater(std::move(replaced));
}

void Workspace::restoreHistory()
{
    std::vector<std::shared_ptr<IMeasureObject>> restored;
    const Snapshot& snapshot = history[historyPosition - 1];
    restored.reserve(snapshot.size());
    for (const ObjectState& state : snapshot) {
        if (auto object = makeObject(state.type, this, {})) {
            object->restore(state);
            restored.push_back(std::move(object));
        }
    }
    replaceObjects(std::move(restored));
}

// ---------------------------------------------------------------------------------------------------------------
// Microscopes.

void Workspace::addMicroscope(const std::wstring& name)
{
    microscopes.push_back(std::make_shared<Microscope>(name));
}

void Workspace::selectMicroscope(const std::wstring& name)
{
    for (const auto& microscope : microscopes) {
        if (microscope->name == name) {
            selectedMicroscope = microscope;
            return;
        }
    }
}

void Workspace::removeMicroscope(const std::wstring& name)
{
    if (microscopes.size() < 2) {
        return;
    }
    for (auto it = microscopes.begin(); it != microscopes.end(); ++it) {
        if ((*it)->name == name) {
            const bool wasSelected = *it == selectedMicroscope;
            microscopes.erase(it);
            if (wasSelected) {
                selectedMicroscope = microscopes.front();
            }
            return;
        }
    }
}

bool Workspace::renameMicroscope(std::size_t index, const std::wstring& name)
{
    if (index >= microscopes.size()) {
        return false;
    }
    microscopes[index]->name = name;
    return true;
}

std::vector<std::wstring> Workspace::microscopeNames() const
{
    std::vector<std::wstring> names;
    for (const auto& microscope : microscopes) {
        names.push_back(microscope->name);
    }
    return names;
}

bool Workspace::readMicroscopes(const std::string& text, bool keepOnFailure)
{
    std::vector<std::shared_ptr<Microscope>> read;
    std::shared_ptr<Microscope> selected;
    bool whole = true;
    try {
        const json document = json::parse(text, nullptr, true, false);
        if (!document.is_object()) {
            throw std::runtime_error("the document is not a JSON object");
        }
        const auto it = document.find("microscopes");
        if (it != document.end() && !it->is_null()) {
            if (!it->is_array() && !it->is_object()) {
                throw std::runtime_error("\"microscopes\" is not a list");
            }
            for (const json& element : *it) {
                auto microscope = Microscope::fromJson(element);
                if (helper::toWide(document.at("selected-microscope").get<std::string>()) == microscope->name) {
                    selected = microscope;
                }
                read.push_back(std::move(microscope));
            }
        }
    } catch (const std::exception& e) {
        spdlog::error("Failed to read the measure configuration: {}", e.what());
        if (keepOnFailure) {
            return false;
        }
        read.clear();
        selected.reset();
        whole = false;
    }
    microscopes = std::move(read);
    selectedMicroscope = selected;
    if (!microscopes.empty() && !selectedMicroscope) {
        selectedMicroscope = microscopes.front();
    }
    if (microscopes.empty()) {
        addMicroscope(L"Microscope 1");
        selectMicroscope(L"Microscope 1");
    }
    return whole;
}

std::string Workspace::writeMicroscopes() const
{
    try {
        json list = json::array();
        for (const auto& microscope : microscopes) {
            json record;
            microscope->writeMagnifications(record);
            list.push_back(std::move(record));
        }
        json document = json::object();
        document["microscopes"] = std::move(list);
        document["selected-microscope"] = selectedMicroscope ? helper::toUtf8(selectedMicroscope->name) : "";
        return document.dump(1, ' ', false, json::error_handler_t::strict);
    } catch (const std::exception&) {
        spdlog::error("Failed to save measure-configuration.");
        return {};
    }
}

std::string Workspace::deviceFileName(const vyn::DeviceInfo& device)
{
    return helper::toUtf8(app::deviceFileName(device));
}

std::wstring Workspace::microscopeFileName(const std::wstring& deviceBase) const
{
    return (std::filesystem::path(context->userDataFolder()) / (L"measure-config-" + deviceBase + L".json")).wstring();
}

std::wstring Workspace::microscopeFilePath() const
{
    return microscopeFileName(app::deviceFileName(getDevice()));
}

void Workspace::writeMicroscopeFile(const vyn::DeviceInfo& info) const
{
    try {
        const std::wstring path = microscopeFileName(app::deviceFileName(info));
        helper::writeDocumentFile(path, writeMicroscopes());
    } catch (const std::exception& e) {
        spdlog::error("Failed to save measure-configuration. what(): {}", e.what());
    }
}

// ---------------------------------------------------------------------------------------------------------------
// Scenes for the renderer.

Workspace::LabelTextKey Workspace::labelTextKey()
{
    LabelTextKey key;
    key.measurands = measurandsOf(Settings::instance());
    if (const auto config = selectedConfiguration()) {
        key.calibrated = true;
        key.decimals = config->decimalPlanes();
    }
    key.dotsPerUnit = dotsPerUnit();
    key.unit = unitSymbol();
    return key;
}

Workspace::LabelView Workspace::currentLabelView()
{
    LabelView v;
    v.rect = imageRectInView();
    if (const auto view = liveViewController()) {
        // A zoom and a shift: taken from two points, not asked of the view at every point.
        constexpr float k = 1024.0f;
        const Point o = view->imageToView({0, 0}), far = view->imageToView({k, k});
        v.map = {o.x, o.y, (far.x - o.x) / k, (far.y - o.y) / k};
        v.mapped = v.map.sx != 0 && v.map.sy != 0;
    }
    return v;
}

void Workspace::beginLabelFrame(const LabelView& view)
{
    LabelTextKey key = labelTextKey();
    if (labelTextStamp == 0 || !(key == lastLabelTextKey)) {
        lastLabelTextKey = std::move(key);
        ++labelTextStamp;
    }
    frameRect = view.rect;
    frameMap = view.map;
    frameView = view.mapped ? liveViewController() : nullptr;
    // Every label's text takes the calibration and the measurands shown from here, not from the stores.
    frameText = &lastLabelTextKey;
}

void Workspace::endLabelFrame()
{
    frameView.reset();
    frameText = nullptr;
}

void Workspace::layoutLabel(IMeasureObject& object, const std::function<Point(const std::wstring&)>& measureLabel,
                            int fontPixels)
{
    if (auto* measure = object.measureObject()) {
        if (measure->refreshText(labelTextStamp) || measure->labelFontPixels != fontPixels) {
            measure->labelSize = measureLabel(measure->text());
            measure->labelFontPixels = fontPixels;
        }
        measure->updateLabelPosition();
    }
}

void Workspace::layoutLabels(const std::function<Point(const std::wstring&)>& measureLabel, int fontPixels,
                             std::size_t first)
{
    beginLabelFrame(currentLabelView());
    // Whatever throws, later calls ask the view and the stores again.
    struct EndFrame {
        Workspace* workspace;
        ~EndFrame() { workspace->endLabelFrame(); }
    } endFrame{this};
    std::lock_guard lock(mutex);
    for (std::size_t i = first; i < objects.size(); ++i) {
        layoutLabel(*objects[i], measureLabel, fontPixels);
    }
}

RenderSettings Workspace::currentSettings() const
{
    const Settings& settings = Settings::instance();
    RenderSettings s;
    s.showOverlay = settings.getBool(L"ShowOverlay");
    s.showScaleBar = settings.getBool(L"ShowScaleBar");
    s.alignment = scaleBarAlignment(settings);
    s.scaleBarSize = static_cast<float>(settings.getFloat(L"ScalebarSize"));
    s.maxScalingWidth = static_cast<int>(settings.getInt(L"Max-Scaling-Width"));
    s.edgeSize = static_cast<int>(settings.getInt(L"EdgeSize"));
    s.labelTextColor = settings.colorOf(L"AnnotationTextColor");
    s.labelBackColor = settings.colorOf(L"AnnotationBackColor");
    s.labelBorderColor = settings.colorOf(L"AnnotationBorderColor");
    s.fontSize = static_cast<int>(settings.getInt(L"FontSize"));
    return s;
}

void Workspace::fillSceneSettings(Scene& scene, bool calibrationOnly)
{
    scene.settings = currentSettings();
    scene.calibrated = selectedConfiguration() != nullptr;
    scene.dotsPerUnit = dotsPerUnit();
    scene.unitSymbol = unitSymbol();
    scene.calibrationOnly = calibrationOnly;
}

Scene Workspace::sceneWithoutObjects()
{
    Scene scene;
    fillSceneSettings(scene, false);
    return scene;
}

void Workspace::beginScene(bool calibrationOnly, bool withHover)
{
    {
        // Another thread may still draw a scene of before (a saved frame, the layer): it is left to it, and one
        // nobody holds any more is filled again, reusing the storage of its drawings.
        std::lock_guard lock(sceneMutex);
        if (!building || !soleOwner(building)) {
            building.reset();
            for (auto& spare : spareScenes) {
                if (soleOwner(spare)) {
                    building = std::move(spare);
                    std::erase(spareScenes, nullptr);
                    break;
                }
            }
            if (!building) {
                building = std::make_shared<Scene>();
            }
        }
    }
    Scene& scene = *building;
    fillSceneSettings(scene, calibrationOnly);
    SceneSource& source = buildingSource;
    source.objects.clear();
    source.selection.clear();
    source.selectedPlaces.clear();
    source.hovered = hovered.get();
    source.hoveredPlace = 0;
    source.withHover = withHover;
    source.edited = withHover ? std::vector<const IMeasureObject*>{} : editedSorted;
    source.text = lastLabelTextKey;
    std::lock_guard lock(mutex);
    for (const auto& object : selection) {
        source.selection.push_back(object.get());
    }
    std::sort(source.selection.begin(), source.selection.end());
    // The drawings of the scene before last keep their storage: a frame allocates only for objects that grew.
    if (visible) {
        scene.objects.resize(std::max(scene.objects.size(), objects.size()));
    }
}

void Workspace::fillScene(std::size_t i, std::size_t first, std::size_t& count)
{
    Scene& scene = *building;
    const SceneSource& source = buildingSource;
    const bool calibrationOnly = scene.calibrationOnly, withHover = source.withHover;
    const auto& object = objects[i];
    if (calibrationOnly && !isCalibrationLine(object)) {
        return;
    }
    ObjectDrawing& d = scene.objects[count++];
    buildingSource.objects.push_back(object.get());
    if (i < first && !calibrationOnly) {
        if (d.filled) {
            d = ObjectDrawing{};
            d.filled = false;
        }
        return;
    }
    d.filled = true;
    const bool selected = std::binary_search(source.selection.begin(), source.selection.end(), object.get());
    if (selected) {
        buildingSource.selectedPlaces.push_back(count - 1);
    }
    if (object == hovered) {
        buildingSource.hoveredPlace = count - 1;
    }
    if (!withHover && isEdited(object.get())) {
        d = ObjectDrawing{};
        return;
    }
    object->fillDrawing(d, selected, withHover && object == hovered);
}

const Scene& Workspace::buildScene(bool calibrationOnly, std::size_t first, bool withHover)
{
    // This scene takes the place of one built a part at a time.
    sceneBuild.reset();
    beginScene(calibrationOnly, withHover);
    std::lock_guard lock(mutex);
    std::size_t count = 0;
    if (visible) {
        for (std::size_t i = 0; i < objects.size(); ++i) {
            fillScene(i, first, count);
        }
    }
    building->objects.resize(count);
    return *building;
}

void Workspace::beginLayerScene(bool labelsMayMove)
{
    const LabelView view = currentLabelView();
    std::lock_guard lock(mutex);
    sceneBuild = SceneBuild{view, labelsMayMove, visible ? objects.size() : 0};
}

bool Workspace::continueLayerScene(const std::function<Point(const std::wstring&)>& measureLabel, int fontPixels,
                                   std::chrono::steady_clock::time_point deadline)
{
    if (!sceneBuild) {
        return false;
    }
    SceneBuild& b = *sceneBuild;
    // A list that changed under the build is built anew; any other change shows in the published scene's look.
    {
        std::lock_guard lock(mutex);
        if ((visible ? objects.size() : 0) != b.objectCount) {
            b = SceneBuild{b.view, false, visible ? objects.size() : 0};
        }
    }
    // The clock is read every few objects: reading it costs about as much as an object.
    constexpr std::size_t kObjectsBetweenLooks = 64;
    const auto timeIsUp = [&](std::size_t done) {
        return done % kObjectsBetweenLooks == 0 && std::chrono::steady_clock::now() >= deadline;
    };
    if (b.phase == SceneBuild::Labels) {
        beginLabelFrame(b.view);
        struct EndFrame {
            Workspace* workspace;
            ~EndFrame() { workspace->endLabelFrame(); }
        } endFrame{this};
        std::lock_guard lock(mutex);
        while (b.next < b.objectCount) {
            layoutLabel(*objects[b.next++], measureLabel, fontPixels);
            if (timeIsUp(b.next)) {
                return false;
            }
        }
        b.phase = SceneBuild::Drawings;
        b.next = 0;
    }
    if (b.labelsMayMove) {
        // The same objects in another view: only their labels move, once the layer lets go of the published scene
        // (it was told to stop); a frame or two, else the drawings are built anew.
        constexpr int kMostFramesForTheLayer = 2;
        if (movePublishedLabels()) {
            sceneBuild.reset();
            return true;
        }
        if (publishedSceneHeld() && b.framesForTheLayer++ < kMostFramesForTheLayer) {
            return false;
        }
        b.labelsMayMove = false;
    }
    if (!b.begun) {
        beginScene(false, false);
        b.begun = true;
    }
    std::lock_guard lock(mutex);
    while (b.next < b.objectCount) {
        fillScene(b.next++, 0, b.filled);
        if (timeIsUp(b.next)) {
            return false;
        }
    }
    building->objects.resize(b.filled);
    sceneBuild.reset();
    publishScene();
    return true;
}

void Workspace::publishScene()
{
    std::lock_guard lock(sceneMutex);
    if (!building) {
        return;
    }
    std::shared_ptr<Scene> before = std::const_pointer_cast<Scene>(published);
    building->serial = ++publishedSerial;
    published = std::move(building);
    if (before) {
        // The layer's thread may draw the scene before last for a while yet: a spare or two keep the next builds
        // from allocating every drawing anew.
        constexpr std::size_t kMostSpares = 2;
        spareScenes.push_back(std::move(before));
        if (spareScenes.size() > kMostSpares) {
            spareScenes.erase(spareScenes.begin());
        }
    }
    std::swap(buildingSource, publishedSource);
}

Scene Workspace::scene()
{
    std::lock_guard lock(sceneMutex);
    return published ? *published : Scene{};
}

std::shared_ptr<const Scene> Workspace::sharedScene()
{
    std::lock_guard lock(sceneMutex);
    return published;
}

void Workspace::setEdited(std::vector<std::shared_ptr<IMeasureObject>> objects)
{
    if (objects.size() > mostEdited) {
        objects.clear();
    }
    std::vector<const IMeasureObject*> sorted;
    for (const auto& object : objects) {
        sorted.push_back(object.get());
    }
    std::sort(sorted.begin(), sorted.end());
    if (sorted == editedSorted) {
        return;
    }
    for (auto& object : edited) {
        if (!std::binary_search(sorted.begin(), sorted.end(), object.get()) &&
            std::find(lingering.begin(), lingering.end(), object) == lingering.end()) {
            lingering.push_back(std::move(object));
        }
    }
    {
        std::lock_guard lock(sceneMutex);
        lingeringAfter = publishedSerial;
    }
    edited = std::move(objects);
    editedSorted = std::move(sorted);
}

void Workspace::pictureShown(std::uint64_t serial)
{
    std::lock_guard lock(sceneMutex);
    if (!lingering.empty() && serial > lingeringAfter && serial == publishedSerial) {
        lingering.clear();
    }
}

void Workspace::frameDrawings(std::vector<ObjectDrawing>& out,
                              const std::function<Point(const std::wstring&)>& measureLabel, int fontPixels)
{
    out.clear();
    std::lock_guard lock(mutex);
    if (!visible) {
        return;
    }
    const auto inList = [&](const std::shared_ptr<IMeasureObject>& object) {
        return std::find(objects.begin(), objects.end(), object) != objects.end();
    };
    const auto isLingering = [&](const IMeasureObject* object) {
        return std::any_of(lingering.begin(), lingering.end(), [&](const auto& l) { return l.get() == object; });
    };
    const auto drawApart = [&](const std::shared_ptr<IMeasureObject>& object) {
        if (!inList(object)) {
            return;
        }
        if (auto* measure = object->measureObject()) {
            if (measure->refreshText(labelTextStamp) || measure->labelFontPixels != fontPixels) {
                measure->labelSize = measureLabel(measure->text());
                measure->labelFontPixels = fontPixels;
            }
            measure->updateLabelPosition();
        }
        object->fillDrawing(out.emplace_back(), isSelected(object), object == hovered);
        out.back().filled = true;
    };
    for (const auto& object : lingering) {
        if (!isEdited(object.get())) {
            drawApart(object);
        }
    }
    for (const auto& object : edited) {
        drawApart(object);
    }
    if (hovered && !isEdited(hovered.get()) && !isLingering(hovered.get()) && inList(hovered)) {
        hovered->fillDrawing(out.emplace_back(), isSelected(hovered), true);
        out.back().filled = true;
    }
}

bool Workspace::publishedSceneHeld()
{
    std::lock_guard lock(sceneMutex);
    return published && published.use_count() > 1;
}

bool Workspace::movePublishedLabels()
{
    std::lock_guard lock(mutex);
    std::lock_guard sceneLock(sceneMutex);
    if (!published || !soleOwner(published) || published->calibrationOnly ||
        publishedSource.objects.size() != (visible ? objects.size() : 0) ||
        published->objects.size() != publishedSource.objects.size()) {
        return false;
    }
    auto& scene = const_cast<Scene&>(*published);
    for (std::size_t i = 0; i < publishedSource.objects.size(); ++i) {
        if (publishedSource.objects[i] != objects[i].get()) {
            return false;
        }
    }
    for (std::size_t i = 0; i < scene.objects.size(); ++i) {
        scene.objects[i].labelPosition = objects[i]->labelPosition();
    }
    scene.serial = ++publishedSerial;
    return true;
}

bool Workspace::sceneOutdated(std::size_t sweep)
{
    const std::shared_ptr<const Scene> scene = sharedScene();
    const SceneSource& source = publishedSource;
    if (!scene || scene->calibrationOnly || !(scene->settings == currentSettings()) ||
        scene->calibrated != (selectedConfiguration() != nullptr) || scene->dotsPerUnit != dotsPerUnit() ||
        scene->unitSymbol != unitSymbol() || !(source.text == labelTextKey()) ||
        (source.withHover && source.hovered != hovered.get()) || (!source.withHover && source.edited != editedSorted)) {
        return true;
    }
    std::lock_guard lock(mutex);
    const std::size_t count = visible ? objects.size() : 0;
    if (scene->objects.size() != count || source.objects.size() != count ||
        source.selection.size() != selection.size()) {
        return true;
    }
    for (std::size_t i = 0; i < count; ++i) {
        if (source.objects[i] != objects[i].get()) {
            return true;
        }
    }
    for (const auto& object : selection) {
        if (!std::binary_search(source.selection.begin(), source.selection.end(), object.get())) {
            return true;
        }
    }
    if (count == 0) {
        return false;
    }
    // What the object at a place would draw now against what the scene holds of it.
    const auto differs = [&](std::size_t place) {
        const auto& object = objects[place];
        // An object being edited is drawn by the frames themselves.
        if (!source.withHover && isEdited(object.get())) {
            return false;
        }
        const bool selected = std::binary_search(source.selection.begin(), source.selection.end(), object.get());
        object->fillDrawing(sweepDrawing, selected, source.withHover && object == hovered);
        sweepDrawing.filled = true;
        return !(sweepDrawing == scene->objects[place]);
    };
    if (hovered && source.withHover && differs(source.hoveredPlace)) {
        return true;
    }
    // A selection of very many is looked at in turn like the other objects.
    constexpr std::size_t kMostSelectedLooks = 256;
    if (source.selectedPlaces.size() <= kMostSelectedLooks) {
        for (const std::size_t place : source.selectedPlaces) {
            if (differs(place)) {
                return true;
            }
        }
    }
    for (std::size_t k = 0; k < std::min(sweep, count); ++k) {
        sweepPlace = (sweepPlace + 1) % count;
        if (differs(sweepPlace)) {
            return true;
        }
    }
    return false;
}

} // namespace Measure
