// The workspace's objects, history, files and microscopes, and the units and settings they use.
#include "support/LogCapture.h"
#include "support/NullPluginContext.h"
#include "support/TempHome.h"
#include "vyn/VirtualCameras.h"

#include "plugins/measure/Renderer.h"
#include "plugins/measure/Settings.h"
#include "plugins/measure/Units.h"
#include "plugins/measure/ObjectsFileLimits.h"
#include "plugins/measure/Workspace.h"

#include "HandMadeObjects.h"

#include "application/ApplicationInfo.h"
#include "helper/FileUtil.h"
#include "helper/TextUtil.h"
#include "plugin_framework/PluginHelpers.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <atomic>
#include <cfloat>
#include <filesystem>
#include <fstream>

using namespace Measure;

namespace {

// A workspace of no device over a 640 x 480 format, with the default microscope.
class WorkspaceTest : public ::testing::Test {
protected:
    // Each test starts from one history state with no objects and the single magnification "1x" of
    // "Microscope 1". Several expected counts, such as a history index of 3 after two lines, rest
    // on that.
    void SetUp() override
    {
        workspace = std::make_shared<Workspace>(nullptr, vyn::DeviceInfo());
        // There is no device to ask for a format, so the size is injected here. Relative points
        // are fractions of it: x = 0.5 stands for pixel 320 and y = 0.5 for pixel 240.
        workspace->access.videoFormatSize = [](const vyn::DeviceInfo&) { return Point{640, 480}; };
        // An empty document names no microscope, so the workspace falls back to its default one.
        // Without this call the tests that use selectedConfiguration() would not have it prepared.
        workspace->readMicroscopes("{}");
        workspace->changedCallback = [this](app::Plugin::IWorkspace*) { ++changes; };
    }

    // Goes through addObject, so each call is one history step. The returned pointer is the object
    // as drawn; after an undo the list may hold a rebuilt object instead, so tests fetch it again
    // from objectList().
    std::shared_ptr<IMeasureObject> addLine(Point a, Point b)
    {
        auto line = std::make_shared<LineObject>(workspace.get(), std::vector<Point>{a, b});
        workspace->addObject(line);
        return line;
    }

    // Binary mode keeps the bytes as given, which the cases with control characters, a byte order
    // mark or broken UTF-8 need. The temporary stream closes at the end of the statement, so the
    // file is complete before anything loads it.
    void writeText(const std::filesystem::path& path, const std::string& text)
    {
        std::ofstream(path, std::ios::binary) << text;
    }

    // Declared before the workspace, so it is destroyed after it: members go in reverse order, and
    // the folder is still there while the workspace shuts down.
    testsupport::TempHome home;
    std::shared_ptr<Workspace> workspace;
    int changes = 0;
};

// Returns the points in pixels. The cast is to a reference, so an object that is no VertexObject
// throws std::bad_cast and fails the test rather than giving an empty list.
std::vector<Point> pointsOf(const std::shared_ptr<IMeasureObject>& object)
{
    return dynamic_cast<VertexObject&>(*object).getPoints();
}

} // namespace

TEST_F(WorkspaceTest, UndoAndRedoStepThroughTheHistory)
{
    EXPECT_FALSE(workspace->canUndo());
    addLine({0, 0}, {10, 10});
    addLine({5, 5}, {20, 20});
    // The index counts from 1 and the empty start is a state too: one for the start and one for
    // each line makes 3.
    EXPECT_EQ(workspace->historyIndex(), 3);
    workspace->undo();
    ASSERT_EQ(workspace->objectList().size(), 1u);
    EXPECT_TRUE(workspace->canRedo());
    workspace->undo();
    EXPECT_TRUE(workspace->objectList().empty());
    workspace->undo(); // at the first state: nothing
    EXPECT_EQ(workspace->historyIndex(), 1);
    workspace->redo();
    workspace->redo();
    ASSERT_EQ(workspace->objectList().size(), 2u);
    // The second point of the second line shows that redo brought back the right state, and not
    // merely a list of the right length.
    EXPECT_EQ(pointsOf(workspace->objectList()[1])[1], (Point{20, 20}));

    // A new change after an undo drops the redo states.
    workspace->undo();
    addLine({1, 1}, {2, 2});
    EXPECT_FALSE(workspace->canRedo());
    // There is nothing left to redo, so this must leave the list alone. The line ending at (2, 2)
    // stays, and the undone one ending at (20, 20) does not return.
    workspace->redo();
    EXPECT_EQ(pointsOf(workspace->objectList()[1])[1], (Point{2, 2}));
}

TEST_F(WorkspaceTest, RestoredObjectsAreAdoptedAndTheSelectionIsCleared)
{
    int adopted = 0;
    // Counts the hook calls for objects entering the workspace, whether drawn or rebuilt from a
    // history state.
    workspace->objectAdopted = [&](const std::shared_ptr<IMeasureObject>&) { ++adopted; };
    auto line = addLine({0, 0}, {10, 10});
    workspace->selectObject(line, false);
    // Hits the line at its first end, so that the undo below has a hovered object to let go of as
    // well as a selected one.
    workspace->hitTest({0, 0}, 1);
    addLine({5, 5}, {20, 20});
    workspace->undo();
    EXPECT_EQ(adopted, 3); // two drawn, one restored
    // Undo replaces the objects by rebuilt ones, so a selection or hover kept across it would
    // point at an object that is no longer in the list.
    EXPECT_TRUE(workspace->selectedObjects().empty());
    EXPECT_FALSE(workspace->hoveredObject());
    auto restored = workspace->objectList().front();
    // A restored object needs its callbacks again. This is an ASSERT because the move below
    // depends on the object being wired up like a drawn one.
    ASSERT_TRUE(restored->onMoved);
    restored->move({10, 0});
    // The first point goes from (0, 0) to (10, 0), and its relative form has to follow: 10 / 640
    // across and 0 down. A stale fraction would put the object back in its old place when it is
    // next fitted to an image.
    EXPECT_EQ(dynamic_cast<VertexObject&>(*restored).getRelativePoints()[0], (Point{10.0f / 640, 0}));
}

TEST_F(WorkspaceTest, TheHistoryKeepsTwoHundredStates)
{
    // The empty start and 205 additions make 206 states. The limit of 200 drops the oldest 6,
    // those holding 0 to 5 lines.
    for (int i = 0; i < 205; ++i) {
        addLine({float(i), 0}, {float(i), 10});
    }
    EXPECT_EQ(workspace->historySize(), 200u);
    EXPECT_EQ(workspace->historyIndex(), 200);
    // More undos than there are states: 199 of them step back and the rest must do nothing.
    for (int i = 0; i < 250; ++i) {
        workspace->undo();
    }
    EXPECT_EQ(workspace->objectList().size(), 6u); // the oldest states are gone

    // The memory the states take is bounded too: a budget of a few states keeps only the newest few, and undo
    // steps back through exactly those.
    workspace->historyByteLimit = 16 * 1024;
    // The undos left the history at its oldest state of 6 lines, so the first addition drops all
    // redo states and the last one leaves 26 lines.
    for (int i = 0; i < 20; ++i) {
        addLine({float(i), 20}, {float(i), 30});
    }
    // How many states fit the budget depends on their size in bytes, so the test takes the actual
    // number and bounds it only loosely.
    const std::size_t kept = workspace->historySize();
    EXPECT_GE(kept, 2u);
    EXPECT_LE(kept, 10u);
    // The newest state is the current one, so the index equals the number kept even after older
    // states were dropped from the front.
    EXPECT_EQ(workspace->historyIndex(), int(kept));
    for (int i = 0; i < 30; ++i) {
        workspace->undo();
    }
    // The newest state holds 26 lines and each step back takes one away. With 4 states kept, 3
    // steps are possible and 23 lines remain.
    EXPECT_EQ(workspace->objectList().size(), 26 - (kept - 1));
}

TEST_F(WorkspaceTest, ObjectsFilesRoundTripAndBadFilesChangeNothing)
{
    addLine({0, 0}, {30, 40});
    auto note = std::make_shared<AnnotationObject>(workspace.get(), std::vector<Point>{{12, 12}});
    workspace->addObject(note);
    const auto file = home.path() / "objects.tvko";
    workspace->writeObjectsFile(file.wstring());
    const std::string text = helper::readFile(file.wstring());
    // Pins the layout of the file: four spaces of indentation for the first level, with the list
    // opening on the same line as its name.
    EXPECT_EQ(text.substr(0, 20), "{\n    \"objects\": [\n ");
    EXPECT_NE(text.find("\"userText\": \"Double-click to customize the text...\""), std::string::npos);

    // Adding an object does not select it, so this removes nothing. The list goes from two objects
    // to one only after the line has been selected and removed below.
    workspace->removeSelected();
    workspace->selectObject(workspace->objectList()[0], false);
    workspace->removeSelected();
    ASSERT_EQ(workspace->objectList().size(), 1u);
    EXPECT_EQ(workspace->readObjectsFile(helper::toUtf8(file.wstring())), "");
    // The load replaces the list and does not append to it: the remaining note and the two objects
    // of the file still make two.
    ASSERT_EQ(workspace->objectList().size(), 2u);
    EXPECT_EQ(workspace->objectList()[1]->type(), AnnotationType);
    workspace->undo(); // the load is one step
    EXPECT_EQ(workspace->objectList().size(), 1u);
    // Brings the two loaded objects back, since each refused file below is checked against a list
    // of two.
    workspace->redo();

    // Each content breaks one rule. 1e39 is a valid number for a double but beyond the largest
    // float, about 3.4e38. In the annotation case the first element is sound, which shows that one
    // bad element refuses the whole file.
    const std::pair<const char*, std::string> hostile[] = {
        {"truncated", text.substr(0, text.size() / 2)},
        {"not an object", "[1, 2]"},
        {"wrong type", R"({"objects": [{"type": "line", "points": []}]})"},
        {"non-finite", R"({"objects": [{"type": 1, "points": [{"x": 1e39, "y": 0}], "relativePoints": []}]})"},
        {"annotation without text", R"({"objects": [{"type": 1, "points": []}, {"type": 7, "points": []}]})"},
        {"no objects list", "{}"},
        {"a settings file", R"({"microscopes": [], "selected-microscope": "A"})"},
        {"objects null", R"({"objects": null})"},
    };
    testsupport::LogCapture log;
    for (const auto& [name, content] : hostile) {
        writeText(home.path() / "bad.tvko", content);
        // The history size is compared as well as the list, because a refused load that still
        // recorded a state would leave an undo step that does nothing.
        const std::size_t before = workspace->historySize();
        EXPECT_NE(workspace->readObjectsFile(helper::toUtf8((home.path() / "bad.tvko").wstring())), "") << name;
        EXPECT_EQ(workspace->objectList().size(), 2u) << name;
        EXPECT_EQ(workspace->historySize(), before) << name;
    }
    // A refusal is both returned as text and logged as an error.
    EXPECT_FALSE(log.texts("error").empty());
    writeText(home.path() / "empty.tvko", R"({"objects": []})");
    EXPECT_EQ(workspace->readObjectsFile(helper::toUtf8((home.path() / "empty.tvko").wstring())), "");
    EXPECT_TRUE(workspace->objectList().empty()) << "an empty list is a file of no objects";
}

// Every form of element the load meets: the program's own file (each kind of object, an annotation's UTF-8 and
// escaped text, appearances of their own), hand-made files, numbers of every kind, appearances in part or of the wrong
// kinds, records of no known type, members besides those read, and the forms only the document tree reads (a member
// twice, the list as an object) or that it refuses. The load, which reads records in one pass where it can, makes
// the very objects (points, relative points, appearance, text), in order and numbered so, and the very refusals that
// the tree's walk makes of the same text; the program's own and the hand-made files take the quick road.
TEST_F(WorkspaceTest, TheLoadMakesWhatTheDocumentTreeMakesOfEveryForm)
{
    // One object of each kind goes through the program's own writer, so the first case below
    // covers every kind in a single file.
    for (const int type : {LineType, MultilineType, PolygonType, RectangleType, CircleType, AngleType, AnnotationType,
                           Circle3PointType, Circle2PointType}) {
        // These three kinds are made from two points here, and the others from three.
        const bool two = type == RectangleType || type == CircleType || type == Circle2PointType;
        auto object = makeObject(type, workspace.get(),
                                 two ? std::vector<Point>{{10, 20}, {30.1f, 25}}
                                     : std::vector<Point>{{10, 20}, {30.1f, 25}, {50, 60.7f}});
        // The color and the width vary with the type, so an appearance that ended up on the wrong
        // object would show in the comparison. The width stays between 1 and 10.
        object->appearance.setColor(L"LineColor", 0x80112233u + unsigned(type));
        object->appearance.setInt(L"LineWidth", 1 + type % 10);
        if (auto* note = dynamic_cast<AnnotationObject*>(object.get())) {
            // Text that needs care in JSON: letters outside ASCII, quotes, a backslash, a line
            // break, a tab, and a character beyond the 16-bit range, which takes four bytes in
            // UTF-8.
            note->setUserText(L"Ma\u00DF 5 \u00B5m, \"quoted\" \\ back\n\u00B0\t\U0001F600");
        }
        workspace->addObject(object);
    }
    const std::string own = workspace->serializeObjects();
    // The writer of hand-made files works on a path, so the text is read back from there. The
    // points are made for the same 640 x 480 image as the workspace.
    const auto handMade = [&](measuretest::HandMade kind, int count) {
        const auto file = home.path() / "hand.tvko";
        measuretest::writeHandMade(file, kind, count, 640, 480);
        return helper::readFile(file.wstring());
    };
    // The members of a valid line without the braces around them, so that a case can add further
    // members before the record is closed.
    const std::string line = R"("type": 1, "points": [{"x": 1, "y": 2}, {"x": 3, "y": 4}])";
    const auto one = [&](const std::string& members) { return R"({"objects": [{)" + line + members + "}]}"; };
    struct Case {
        const char* name;
        std::string text;
        bool quick; // the records are read without the tree
    };
    // The flag tells which road a form that loads must take. For the refused forms it is never
    // checked, because the loop goes on to the next case after comparing the reasons.
    const Case cases[] = {
        {"the program's own", own, true},
        {"hand-made lines", handMade(measuretest::HandMade::Lines, 50), true},
        {"hand-made circles", handMade(measuretest::HandMade::Circles, 50), true},
        {"hand-made polygons", handMade(measuretest::HandMade::Polygons, 2000), true},
        {"hand-made annotations", handMade(measuretest::HandMade::Annotations, 50), true},
        {"numbers of every kind",
         R"({"objects": [{"type": 1.9, "points": [{"x": 10, "y": true}, {"x": -0.0, "y": 3e2}],
            "relativePoints": [{"x": 0.5, "y": 0.25}, {"x": 1, "y": 0}]},
            {"type": true, "points": [{"x": 1E1, "y": 2.5e-3}, {"x": 123456789012345678, "y": -4}]}]})",
         true},
        {"appearance in part", one(R"(, "appearance": {"parameters": {"LineColor": {"value": 255}}})"), true},
        {"appearance of wrong kinds",
         one(R"(, "appearance": {"parameters": {"EdgeSize": {"value": 7.5}, "LineWidth": {"value": 99},
             "EdgeColor": {"type": "COLOR"}, "EdgeOverColor": {"value": -1}, "LineColor": [1]}})"),
         true},
        {"appearance entry no object", one(R"(, "appearance": {"parameters": {"EdgeColor": 5}})"), true},
        {"appearance parameters no object", one(R"(, "appearance": {"parameters": [{"LineColor": 1}]})"), true},
        {"appearance without parameters", one(R"(, "appearance": {"other": {"parameters": 1}})"), true},
        {"appearance null", one(R"(, "appearance": null)"), true},
        {"appearance a list", one(R"(, "appearance": [1, {"parameters": {}}])"), true},
        {"appearance of 64 bits",
         one(R"(, "appearance": {"parameters": {"LineColor": {"value": 18446744073709551615},
             "EdgeSize": {"value": 9223372036854775808}}})"),
         true},
        {"records of no known type and members besides",
         R"({"objects": [{"type": 9, "points": [{"x": 1, "y": 1}]}, {"type": 8}, {"type": 0, "points": null},
            {"type": 42}, {)" + line + R"(, "extra": {"a": [1, {"b": null}], "c": "d"}, "userText": "not read"},
            {"type": 7, "userText": "", "points": [{"x": 5, "y": 5}], "relativePoints": null}]})",
         true},
        {"an escape \\u", R"({"objects": [{"type": 7, "userText": "caf\u00e9 \ud83d\ude00", "points": [{"x": 1, "y": 1}]}]})",
         true},
        {"a byte order mark", "\xEF\xBB\xBF" + one(""), true},
        {"no objects", R"({"objects": [], "other": [1, 2]})", true},
        {"a member twice", one(R"(, "points": [{"x": 5, "y": 6}])"), false},
        {"a coordinate twice", R"({"objects": [{"type": 1, "points": [{"x": 1, "x": 2, "y": 3}]}]})", false},
        {"the list as an object", R"({"objects": {"b": {)" + line + R"(}, "a": {"type": 2, "points": []}}})", false},
        // Refused, both ways with the same reason.
        {"an element null", R"({"objects": [{)" + line + "}, null]}", false},
        {"a point without y", R"({"objects": [{"type": 1, "points": [{"x": 1}]}]})", false},
        {"a coordinate of text", R"({"objects": [{"type": 1, "points": [{"x": "1", "y": 1}]}]})", false},
        {"a coordinate beyond a float", R"({"objects": [{"type": 1, "points": [{"x": 1e39, "y": 1}]}]})", false},
        {"a coordinate beyond a double", R"({"objects": [{"type": 1, "points": [{"x": 1e400, "y": 1}]}]})", false},
        {"an annotation without text", R"({"objects": [{"type": 7, "points": [{"x": 1, "y": 1}]}]})", false},
        {"no object of a known type", R"({"objects": [{"type": 9, "points": [{"x": 1, "y": 1}]}]})", false},
        {"objects a number", R"({"objects": 5})", false},
        {"no list", R"({"other": []})", false},
        {"a list at the top", "[1]", false},
        {"truncated", own.substr(0, own.size() / 2), false},
        {"a comma too many", R"({"objects": [{)" + line + "},]}", false},
        {"a control character", R"({"objects": [{"type": 7, "userText": "a)" "\x01" R"(", "points": []}]})", false},
        {"no UTF-8", R"({"objects": [{"type": 7, "userText": "a)" "\xC0\xAF" R"(", "points": []}]})", false},
        {"nothing", "", false},
    };
    const auto file = home.path() / "forms.tvko";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The reference result: parseObjects walks the document tree and fills these objects
        // without touching the workspace's list or history.
        std::vector<std::shared_ptr<IMeasureObject>> walked;
        std::string walkError;
        Workspace::ObjectsRead read;
        const bool taken = workspace->parseObjects(c.text, walked, walkError, &read);

        // A fresh workspace for each case, so its list starts empty and holds only what this one
        // file loaded.
        auto loading = std::make_shared<Workspace>(nullptr, vyn::DeviceInfo());
        loading->access.videoFormatSize = [](const vyn::DeviceInfo&) { return Point{640, 480}; };
        // Atomic, so the count is right even if the hook is called from more than one thread
        // during a load.
        std::atomic<std::size_t> adopted{0};
        loading->objectAdopted = [&](const std::shared_ptr<IMeasureObject>&) { ++adopted; };
        writeText(file, c.text);
        const std::string loadError = loading->readObjectsFile(helper::toUtf8(file.wstring()));
        // Both roads must agree on whether the text is accepted. This is an ASSERT because
        // comparing objects makes no sense when only one side has them.
        ASSERT_EQ(loadError.empty(), taken) << loadError << " / " << walkError;
        if (!taken) {
            EXPECT_EQ(loadError, walkError);
            continue;
        }
        std::vector<ObjectState> expected, loaded;
        for (const auto& object : walked) {
            // The load has already fitted its objects to the image, while the walked ones still
            // hold the points as parsed. Without this step a file with relative points would
            // differ: (0.5, 0.25) becomes (320, 120) at 640 x 480.
            static_cast<VertexObject&>(*object).fitToImage({640, 480});
            expected.push_back(object->state());
        }
        const auto objects = loading->objectList();
        EXPECT_EQ(adopted, objects.size()) << "each object adopted once";
        for (std::size_t i = 0; i < objects.size(); ++i) {
            loaded.push_back(objects[i]->state());
            EXPECT_TRUE(objects[i]->onMoved && objects[i]->onEdited);
            if (i > 0) {
                // Consecutive ids in list order show that the numbering follows the file, however
                // the objects were built.
                EXPECT_EQ(objects[i]->id(), objects[i - 1]->id() + 1) << "numbered in the file's order";
            }
        }
        EXPECT_EQ(loaded, expected);

        // Read once more on its own, because readObjectsFile does not tell which road it took. A
        // document without a tree had its records read directly.
        const ObjectsDocument document = readObjectsDocument(c.text);
        EXPECT_EQ(!document.tree, c.quick);
        if (!document.tree) {
            // The document is const, so the builder is given a copy of the records to work on.
            auto records = document.records;
            const BuiltObjects built = buildObjects(loading.get(), records, {640, 480}, Appearance::fromSettings());
            // Both roads must also count alike the records whose appearance was filled in from the
            // settings and those skipped for an unknown type, since the log line reports these
            // numbers.
            EXPECT_EQ(built.withoutAppearance, read.withoutAppearance);
            EXPECT_EQ(document.skipped, read.unknownType);
        }
    }
}

namespace {

// n records of a line, or of a polygon of the given number of vertices, as hand-made files hold them.
std::string records(std::size_t n, std::size_t vertices = 2)
{
    std::string points;
    for (std::size_t i = 0; i < vertices; ++i) {
        // The x values wrap at 600, so even an object of thousands of vertices stays within the
        // 640 pixels of the test image.
        points += std::string(i ? "," : "") + "{\"x\":" + std::to_string(i % 600) + ",\"y\":2}";
    }
    // Two vertices make a line of type 1, any other number a polygon of type 3. records(1) gives
    // {"type":1,"points":[{"x":0,"y":2},{"x":1,"y":2}]}.
    const std::string one = "{\"type\":" + std::string(vertices == 2 ? "1" : "3") + ",\"points\":[" + points + "]}";
    std::string text;
    // One line record takes 49 bytes and a comma, so a million of them need about 50 MB. Reserving
    // this once spares the repeated copying of a growing string.
    text.reserve(n * (one.size() + 1));
    for (std::size_t i = 0; i < n; ++i) {
        text += (i ? "," : "") + one;
    }
    return text;
}

std::string objectsFile(const std::string& elements)
{
    return "{\"objects\":[" + elements + "]}";
}

} // namespace

// Files the user loads by hand that would crash, hold the window or empty the workspace are refused with the
// reason before anything changes: the objects and their history stay as they were.
TEST_F(WorkspaceTest, HostileObjectsFilesAreRefusedWithTheReasonAndChangeNothing)
{
    addLine({0, 0}, {30, 40});
    addLine({5, 5}, {50, 60});
    // The list holds shared pointers, so the later comparison is by identity: after a refusal the
    // very same objects must be there, not equal copies.
    const auto before = workspace->objectList();
    const std::size_t steps = workspace->historySize();
    // A million open brackets, closed again in the case that uses them, so the text is well-formed
    // and only its depth is wrong. A reader that recursed once per level could exhaust the stack
    // here.
    const std::string deep(1000000, '[');
    // Left open inside the text, so each use adds as many characters as it needs and then closes
    // the string and the object.
    const std::string annotation = R"({"type": 7, "points": [{"x": 1, "y": 1}], "userText": ")";
    // Annotations of the longest text, as many as it takes to pass what a file's labels may hold in all.
    std::string annotations;
    // The "<=" makes one label more than the quotient: 4194304 / 4096 = 1024, so 1025 labels. Each
    // is exactly as long as allowed, so only the sum is over the limit.
    for (std::size_t i = 0; i <= maxAnnotationTextBytesPerFile / maxAnnotationTextBytes; ++i) {
        annotations += (i ? ", " : "") + annotation + std::string(maxAnnotationTextBytes, 'a') + "\"}";
    }
    std::string commas;
    // With the 0 that the case adds at the end, the list has one value more than the limit.
    for (std::size_t i = 0; i < helper::maxObjectsFileValues; ++i) {
        commas += "0,";
    }
    struct Case {
        const char* what;
        std::string content;
        // Only a part of the message needs to match, so a case can leave out the words around it.
        const char* reason;
    };
    // The cases go just past one limit where they can, so the expected reason is the one that
    // applies. For the points of a whole file, 1000000 / 10000 + 1 = 101 polygons of 10000
    // vertices each: every polygon is allowed, but together they hold 1010000 points.
    const Case cases[] = {
        {"a million levels deep inside an object",
         objectsFile(R"({"type": 1, "points": [], "x": )" + deep + std::string(deep.size(), ']') + "}"),
         "the file nests deeper than 100 levels"},
        {"more objects than a file may hold", objectsFile(records(maxObjectsPerFile + 1)),
         "the file holds more than the 100000 objects an objects file may hold"},
        // Refused while it is read, before it is built: the broken end is never reached.
        {"a million objects and a broken end", "{\"objects\":[" + records(1000000) + ", {broken",
         "the file holds more than the 100000 objects an objects file may hold"},
        {"the objects as the members of an object", "{\"objects\": {" + [] {
             std::string members;
             // The names "0", "1" and so on are all different, so no member replaces another and
             // the object really has 100001 of them.
             for (std::size_t i = 0; i <= maxObjectsPerFile; ++i) {
                 members += (i ? ", \"" : "\"") + std::to_string(i) + "\": null";
             }
             return members;
         }() + "}}",
         "the file holds more than the 100000 objects an objects file may hold"},
        {"more values than a file may hold", objectsFile(commas + "0"), "values such a file may hold"},
        {"a polygon of more vertices than an object may hold", objectsFile(records(1, maxPointsPerObject + 1)),
         "an object holds more than 10000 points"},
        {"more vertices in all than a file may hold",
         objectsFile(records(maxPointsPerFile / maxPointsPerObject + 1, maxPointsPerObject)),
         "the file holds more than the 1000000 points an objects file may hold"},
        {"an annotation text longer than a label shows",
         objectsFile(annotation + std::string(maxAnnotationTextBytes + 1, 'a') + "\"}"),
         "an annotation text is longer than 4096 bytes"},
        {"more annotation text in all than a file may hold", objectsFile(annotations),
         "the file's annotation texts hold more than the 4194304 bytes an objects file may hold"},
        {"objects of unknown types only",
         objectsFile(R"({"type": 8, "points": [{"x": 1, "y": 1}]}, {"type": 12, "points": [{"x": 1, "y": 1}]})"),
         "the file holds no object of a known type with points"},
        {"an object of type 1e308", objectsFile(R"({"type": 1e308, "points": [{"x": 1, "y": 1}]})"),
         "the file holds no object of a known type with points"},
        {"objects without points", objectsFile(R"({"type": 1}, {"type": 3, "points": []}, {"type": 9})"),
         "the file holds no object of a known type with points"},
    };
    const auto file = home.path() / "hostile.tvko";
    // The cases run one after another on the same workspace, so a change made by any of them would
    // also show in those that follow.
    for (const auto& c : cases) {
        writeText(file, c.content);
        const std::string reason = workspace->readObjectsFile(helper::toUtf8(file.wstring()));
        EXPECT_NE(reason.find(c.reason), std::string::npos) << c.what << ": " << reason;
        EXPECT_EQ(workspace->objectList(), before) << c.what;
        EXPECT_EQ(workspace->historySize(), steps) << c.what;
    }
    // Larger than an objects file may be: refused before a byte is read (the file is sparse).
    writeText(file, "");
    // One byte over the limit. Resizing gives the file this length without the test having to
    // write 256 MB.
    std::filesystem::resize_file(file, helper::maxObjectsFileBytes + 1);
    EXPECT_NE(workspace->readObjectsFile(helper::toUtf8(file.wstring())).find("more than the 268435456"),
              std::string::npos);
    EXPECT_EQ(workspace->objectList(), before);
}

// As many objects as a file may hold, none with an appearance of its own: all load, the log takes one line for
// them all, and undo and a new state work on them.
TEST_F(WorkspaceTest, AFileOfAsManyObjectsAsMayBeLoadsWithOneLineInTheLog)
{
    const auto file = home.path() / "many.tvko";
    // 99999 lines and one record of an unknown type make exactly the 100000 elements allowed. The
    // last one is skipped but does not make the file fail.
    writeText(file, objectsFile(records(maxObjectsPerFile - 1) + R"(, {"type": 8, "points": []})"));
    testsupport::LogCapture log;
    ASSERT_EQ(workspace->readObjectsFile(helper::toUtf8(file.wstring())), "");
    const auto objects = workspace->objectList();
    ASSERT_EQ(objects.size(), maxObjectsPerFile - 1);
    // The records bring no appearance, so the objects take the current settings. The last object
    // is checked because it shows that the filling reached the end of the list.
    EXPECT_EQ(objects.back()->appearance.getInt(L"LineWidth"), Settings::instance().getInt(L"LineWidth"));
    // Exactly one line for the whole load. One line for each object would make 99999 here.
    ASSERT_EQ(log.lines().size(), 1u);
    EXPECT_EQ(log.lines()[0].text, "Loaded 99999 measure objects from '" + file.string() +
                                       "'; 1 of no known type skipped; 99999 without a whole appearance took the "
                                       "appearance settings");
    // This brings the list to exactly 100000 objects, which could still be saved; the line after
    // it goes one over.
    addLine({1, 1}, {2, 2});
    EXPECT_EQ(workspace->objectList().size(), maxObjectsPerFile);
    // One more than a file may hold is not saved: the load would refuse the file.
    addLine({1, 1}, {3, 3});
    const auto saved = home.path() / "saved.tvko";
    try {
        workspace->writeObjectsFile(saved.wstring());
        // Reached only if the write did not throw, so a save that quietly succeeds also fails the
        // test.
        ADD_FAILURE() << "saved";
    } catch (const std::runtime_error& e) {
        EXPECT_EQ(std::string(e.what()), "the file holds more than the 100000 objects an objects file may hold");
    }
    // The refusal must not leave an empty or partial file behind, which would then fail to load.
    EXPECT_FALSE(std::filesystem::exists(saved));
    // Three steps: the two added lines and the load, which counts as one step whatever its size.
    // The redo then brings back all 99999 objects at once.
    workspace->undo();
    workspace->undo();
    workspace->undo();
    EXPECT_TRUE(workspace->objectList().empty());
    workspace->redo();
    EXPECT_EQ(workspace->objectList().size(), maxObjectsPerFile - 1);
}

TEST_F(WorkspaceTest, LoadedObjectsFollowTheImageSizeOrFallBackToTheirPoints)
{
    writeText(home.path() / "sizes.tvko", R"({"objects": [
        {"type": 1, "points": [{"x": 1, "y": 2}, {"x": 3, "y": 4}], "relativePoints": [{"x": 0.5, "y": 0.5},
         {"x": 1, "y": 1}]},
        {"type": 9, "points": [{"x": 1, "y": 2}, {"x": 3, "y": 4}]},
        {"type": 2, "points": [{"x": 10, "y": 20}, {"x": 30, "y": 40}], "relativePoints": []},
        {"type": 5.7, "points": [{"x": 100, "y": 100}, {"x": 110, "y": 100}]}]})");
    // The four records cover the choices of the load: relative points that fit, an unknown type,
    // an empty relative list, and a fractional type without relative points.
    EXPECT_EQ(workspace->readObjectsFile(helper::toUtf8((home.path() / "sizes.tvko").wstring())), "");
    const auto objects = workspace->objectList();
    ASSERT_EQ(objects.size(), 3u);
    // Relative points win over the stored pixels: (0.5, 0.5) of 640 x 480 is (320, 240), although
    // the record says (1, 2).
    EXPECT_EQ(pointsOf(objects[0]), (std::vector<Point>{{320, 240}, {640, 480}}));
    // With an empty relative list the pixel points are used as they stand. This is the third
    // record, as the one of type 9 was dropped.
    EXPECT_EQ(pointsOf(objects[1]), (std::vector<Point>{{10, 20}, {30, 40}}));
    // A fractional type is cut, not rounded: 5.7 is read as 5, a circle.
    EXPECT_EQ(objects[2]->type(), CircleType);
    // The radius is the distance between the two points, here from (100, 100) to (110, 100).
    EXPECT_FLOAT_EQ(dynamic_cast<CircleObject&>(*objects[2]).pixelRadius(), 10);
}

TEST_F(WorkspaceTest, CsvListsEveryMeasurand)
{
    workspace->selectedConfiguration()->setUnit(Millimeter);
    // Two pixels per millimetre. The line of 30 by 40 pixels is 50 pixels long and reads 25 mm.
    // The 4 x 2 rectangle reads 2 mm by 1 mm, and its area is 8 / (2 * 2) = 2, divided by the
    // square of the scale.
    workspace->selectedConfiguration()->setDotsPerUnit(2.0);
    auto line = addLine({0, 0}, {30, 40});
    auto rect = std::make_shared<RectangleObject>(workspace.get(), std::vector<Point>{{0, 0}, {4, 2}});
    workspace->addObject(rect);
    // The middle point is the corner, so the legs run along the two axes and give 90 degrees. An
    // angle does not depend on the scale.
    auto angle = std::make_shared<AngleObject>(workspace.get(), std::vector<Point>{{1, 0}, {0, 0}, {0, 1}});
    workspace->addObject(angle);
    // An annotation measures nothing, so it must add no row to the table.
    workspace->addObject(std::make_shared<AnnotationObject>(workspace.get(), std::vector<Point>{{1, 1}}));
    // The ids are taken from the objects, so the expected text does not depend on where the
    // numbering starts.
    const std::string l = std::to_string(line->id()), r = std::to_string(rect->id()), a = std::to_string(angle->id());
    EXPECT_EQ(workspace->csvText(), "\"Object Type\",\"Unit of Measurement\",\"ID\",\"Value\",\"Unit\"\n"
                                    "\"Line\",\"Length\",\"" +
                                        l +
                                        "\",\"25.000000\",\"mm\"\n"
                                        "\"Rectangle\",\"Area\",\"" +
                                        r +
                                        "\",\"2.000000\",\"mm\xC2\xB2\"\n"
                                        "\"Rectangle\",\"Width\",\"" +
                                        r +
                                        "\",\"2.000000\",\"mm\"\n"
                                        "\"Rectangle\",\"Height\",\"" +
                                        r +
                                        "\",\"1.000000\",\"mm\"\n"
                                        "\"Angle\",\"Angle\",\"" +
                                        a + "\",\"90.000000\",\"\xC2\xB0\"\n");
    EXPECT_TRUE(workspace->exportCsv((home.path() / "m.csv").wstring()));
    // The export does not create a missing folder; it reports the failure by returning false.
    EXPECT_FALSE(workspace->exportCsv((home.path() / "missing" / "m.csv").wstring()));
}

TEST_F(WorkspaceTest, MicroscopeDocumentsRoundTripAndFallBack)
{
    auto config = workspace->selectedConfiguration();
    ASSERT_TRUE(config);
    EXPECT_EQ(workspace->formatValue(2.5f), "2.50");
    EXPECT_EQ(workspace->unitSymbol(), L"px");
    config->setDotsPerUnit(250); // Pixel: written and used as 1
    EXPECT_FLOAT_EQ(workspace->dotsPerUnit(), 1.0f);
    workspace->addMicroscope(L"Zeiss \u00B5");
    // Adding a microscope does not select it, so it is selected by name before its magnifications
    // are edited. The same goes for the magnification below.
    workspace->selectMicroscope(L"Zeiss \u00B5");
    workspace->selectedMicroscope->addConfiguration(L"10x");
    workspace->selectedMicroscope->selectConfiguration(L"10x");
    workspace->selectedConfiguration()->setUnit(Micrometer);
    workspace->selectedConfiguration()->setDotsPerUnit(0.5);
    workspace->selectedConfiguration()->setDecimalPlanes(3);
    const std::string text = workspace->writeMicroscopes();
    // This document is indented by one space for each level, unlike the objects file with its
    // four.
    EXPECT_NE(text.find("\n \"microscopes\": [\n  {\n   \"magnifications\": ["), std::string::npos);
    // The 250 set under Pixel is written as 1.0, so the file never holds a scale for a unit that
    // has none.
    EXPECT_NE(text.find("\"dots-per-unit\": 1.0,"), std::string::npos);
    EXPECT_NE(text.find("\"selected-microscope\": \"Zeiss \xC2\xB5\""), std::string::npos);

    auto other = std::make_shared<Workspace>(nullptr, vyn::DeviceInfo());
    other->readMicroscopes(text);
    EXPECT_EQ(other->microscopeNames(), (std::vector<std::wstring>{L"Microscope 1", L"Zeiss \u00B5"}));
    EXPECT_EQ(other->selectedConfiguration()->name(), L"10x");
    EXPECT_FLOAT_EQ(other->dotsPerUnit(), 0.5f);
    EXPECT_EQ(other->formatValue(2.5f), "2.500");
    // The symbol of a micrometre is spelled out in ASCII here, not written with the Greek letter.
    EXPECT_EQ(other->unitSymbol(), L"micro m");

    testsupport::LogCapture log;
    // Each document fails in its own way: a microscope without magnifications, no selected
    // microscope, a number given as text, and text that is no JSON at all.
    const char* broken[] = {
        R"({"microscopes": [{"name": "A", "selected-magnification": "x", "magnifications": []}],
            "selected-microscope": "A"})",
        R"({"microscopes": [{"name": "A", "selected-magnification": "x", "magnifications": [
            {"name": "x", "unit": "Meter", "dots-per-unit": 1, "decimal-planes": 2}]}]})",
        R"({"microscopes": [{"name": "A", "selected-magnification": "x", "magnifications": [
            {"name": "x", "unit": "Meter", "dots-per-unit": "7", "decimal-planes": 2}]}], "selected-microscope": "A"})",
        "not json",
    };
    for (const char* document : broken) {
        other->readMicroscopes(document);
        // The workspace still held "Zeiss" from the document read before, so this shows that a
        // broken document leads to the plain default and does not leave the former microscopes in
        // place.
        EXPECT_EQ(other->microscopeNames(), (std::vector<std::wstring>{L"Microscope 1"})) << document;
        EXPECT_EQ(other->selectedConfiguration()->name(), L"1x");
    }
    // One error for each of the four documents, so none of them falls back silently.
    EXPECT_EQ(log.texts("error").size(), 4u);
}

// A camera whose unique name holds a character that a file name cannot.
class OddlyNamedCamera : public VirtualCameraTest {
protected:
    void SetUp() override
    {
        VirtualCameraTest::SetUp();
        // A failed ASSERT in the base SetUp only returns from that function. Without this check
        // the set-up would go on with cameras that were not prepared.
        if (HasFatalFailure())
            return;
        configure(R"({"devices":[{"model":"VC-1","serial":"11","unique_name":"Scope:1"}]})");
        // Must hold before the first element is taken, since indexing an empty list is undefined.
        ASSERT_EQ(devices().size(), 1u);
        camera = devices()[0];
    }
    vyn::DeviceInfo camera;
};

TEST_F(OddlyNamedCamera, TheMicroscopeFileOfTheEarlierNameIsReadAndTheCurrentOneWritten)
{
    testsupport::TempHome home;
    const std::filesystem::path folder = application::get_user_data_directory();
    std::filesystem::create_directories(folder);
    // In the earlier form of the name the colon of "Scope:1" is replaced by an underscore.
    const auto legacy = folder / "measure-config-Scope_1.json";
    const auto current = folder / (L"measure-config-" + app::deviceFileName(camera) + L".json");
    // If both names were the same, reading the one and writing the other could not be told apart,
    // and the checks below would prove nothing.
    ASSERT_NE(legacy, current);
    {
        Workspace source(nullptr, vyn::DeviceInfo());
        source.readMicroscopes("{}");
        // The default has no such name, so finding "Zeiss" later proves that the earlier file was
        // read.
        source.addMicroscope(L"Zeiss");
        std::ofstream(legacy, std::ios::binary) << source.writeMicroscopes();
    }
    {
        // Declared before the workspace, which receives its address, so that it outlives the
        // workspace and its last write.
        NullContext context;
        auto workspace = std::make_shared<Workspace>(&context, camera);
        workspace->setDevice(camera);
        EXPECT_EQ(workspace->microscopeNames(), (std::vector<std::wstring>{L"Microscope 1", L"Zeiss"}));
        EXPECT_EQ(workspace->microscopeFilePath(), current.wstring());
        // The static helper and app::deviceFileName must give the same name, or the file would be
        // looked for in one place and written in another.
        EXPECT_EQ(folder / ("measure-config-" + Workspace::deviceFileName(camera) + ".json"), current);
    } // the workspace writes its file as it goes
    // Opened only after the block above has ended, because the file is written when the workspace
    // is destroyed.
    std::ifstream written(current, std::ios::binary);
    EXPECT_NE(std::string(std::istreambuf_iterator<char>(written), {}).find("\"Zeiss\""), std::string::npos);
    EXPECT_TRUE(std::filesystem::exists(legacy)) << "the earlier file stays";
}

// Numbers beyond what a magnification takes come within its limits; under UBSan none is cast unchecked.
TEST_F(WorkspaceTest, HostileMagnificationNumbersComeWithinTheirLimits)
{
    struct Case {
        // Both are the literal text of a JSON number and are pasted into the document as they are,
        // so values such as 1e300 reach the parser unchanged.
        const char *decimals, *dots;
        int expectedDecimals;
        double expectedDots;
    } cases[] = {
        {"1e20", "50", 6, 50},          {"-1e20", "50", 0, 50},      {"2.9", "1e300", 2, FLT_MAX},
        {"-0.5", "-1e300", 0, FLT_MIN}, {"3", "1e-300", 3, FLT_MIN},
    };
    // Decimals are cut to a whole number and kept between 0 and 6: 2.9 gives 2, and 1e20 gives 6.
    // Dots per unit stay between FLT_MIN and FLT_MAX, so a negative or vanishing scale becomes the
    // smallest positive one and can still be divided by.
    for (const auto& c : cases) {
        workspace->readMicroscopes(std::string(R"({"selected-microscope": "A", "microscopes": [{"name": "A",
            "selected-magnification": "x", "magnifications": [{"name": "x", "unit": "Millimeter", "dots-per-unit": )") +
                                   c.dots + R"(, "decimal-planes": )" + c.decimals + "}]}]}");
        const auto config = workspace->selectedConfiguration();
        // The name "x" shows that the document was accepted with its numbers corrected. The
        // fallback would have given "1x", and the checks below would then look at the wrong
        // magnification.
        ASSERT_EQ(config->name(), L"x") << c.decimals;
        EXPECT_EQ(config->decimalPlanes(), c.expectedDecimals) << c.decimals;
        EXPECT_EQ(config->storedDotsPerUnit(), c.expectedDots) << c.dots;
    }
}

TEST_F(WorkspaceTest, EditingKeepsEveryMicroscopeReadable)
{
    auto microscope = workspace->selectedMicroscope;
    microscope->removeConfiguration(L"1x"); // the last one stays
    EXPECT_EQ(microscope->configNames().size(), 1u);
    microscope->addConfiguration(L"5x");
    microscope->removeConfiguration(L"1x"); // the selected one: the next is selected
    EXPECT_EQ(microscope->selected->name(), L"5x");
    // Index 0 is "5x" now that "1x" is gone. The selection follows the renamed magnification and
    // does not stay with the old name.
    EXPECT_TRUE(microscope->renameConfiguration(0, L"50x"));
    EXPECT_EQ(microscope->selected->name(), L"50x");
    workspace->addMicroscope(L"B");
    EXPECT_TRUE(workspace->renameMicroscope(1, L"C"));
    EXPECT_EQ(workspace->microscopeNames(), (std::vector<std::wstring>{L"Microscope 1", L"C"}));
    // Neither adding nor renaming another microscope moves the selection.
    EXPECT_EQ(workspace->selectedMicroscope->name, L"Microscope 1");
}

TEST(MeasureUnits, NamesAndConversions)
{
    EXPECT_EQ(unitFromName(L"Millimeter"), Millimeter);
    // Only the exact long name counts. Other case, the short form, an empty text and even the name
    // used for unknown codes all give Pixel.
    for (const wchar_t* other : {L"millimeter", L"mm", L"", L"Unknown"}) {
        EXPECT_EQ(unitFromName(other), Pixel);
    }
    // Codes outside the table, on either side, give a name instead of reading beyond it.
    EXPECT_EQ(unitName(14), L"Unknown");
    EXPECT_EQ(unitShortName(-1), L"Unknown");
    EXPECT_DOUBLE_EQ(toMeters(Mile, 1), 1609.34);
    EXPECT_DOUBLE_EQ(fromMeters(1609.34, Mile), 1);
    // Pixel has no length in metres, so the number passes through unchanged, and so does every
    // conversion with Pixel on one side.
    EXPECT_DOUBLE_EQ(toMeters(Pixel, 5), 5);
    EXPECT_DOUBLE_EQ(convertLength(3, Meter, Millimeter), 3000);
    EXPECT_DOUBLE_EQ(convertLength(3, Pixel, Millimeter), 3);
    EXPECT_DOUBLE_EQ(convertLength(3, Nanometer, Pixel), 3);
    // Every unit must survive the way to its name and back, since the microscope file stores the
    // unit by name.
    for (int code : allUnits()) {
        EXPECT_EQ(unitFromName(unitName(code)), code);
    }

    // The unit change keeps the physical calibration; a pixel has no length, so the number stays across Pixel.
    struct Change {
        int from;
        double dots;
        const wchar_t* to;
        double expected;
    } changes[] = {
        {Millimeter, 200, L"Micrometer", 0.2}, {Millimeter, 200, L"Centimeter", 2000},
        {Millimeter, 200, L"Pixel", 1},        {Pixel, 100, L"Millimeter", 1},
        {Pixel, 100, L"Kilometer", 1},         {Millimeter, 100, L"Millimeter", 100},
    };
    // 200 pixels per millimetre are 0.2 per micrometre and 2000 per centimetre. With Pixel on
    // either side the result is 1: there is no length to convert, and the 100 set under Pixel
    // counts as 1.
    for (const auto& c : changes) {
        Configuration config(L"m");
        config.setUnit(c.from);
        config.setDotsPerUnit(c.dots);
        config.changeUnit(c.to);
        // The tolerance grows with the expected value, as the results range from 0.2 to 2000.
        EXPECT_NEAR(config.storedDotsPerUnit(), c.expected, c.expected * 1e-6) << c.from << " " << c.dots;
        EXPECT_EQ(config.unitText(), c.to);
    }
    // Not calibrated yet, Millimeter chosen: one pixel per millimetre, so a bar of 200 pixels reads 200 mm.
    Configuration fresh(L"1x");
    fresh.changeUnit(L"Millimeter");
    // At one pixel per unit the bar has the same number for its length in pixels and in units.
    const ScaleBarLength bar = scaleBarLength(fresh.dotsPerUnit(), 1, 400);
    EXPECT_EQ(bar.pixels, 200);
    EXPECT_FLOAT_EQ(bar.units, 200);

    Configuration zero(L"z");
    // Zero becomes the smallest positive float, so dividing by the scale never divides by zero.
    zero.setDotsPerUnit(0);
    EXPECT_EQ(zero.storedDotsPerUnit(), FLT_MIN);
}

TEST(MeasureSettings, RangesAndScaleBarPlacement)
{
    // The settings are one instance for the whole process, so what is set here is also seen by
    // tests that run later in it.
    auto& s = Settings::instance();
    s.setInt(L"LineWidth", 0);
    // A number outside its range is moved to the nearest limit and not refused: 0 becomes 1, and a
    // size of 7.5 below becomes 5.0.
    EXPECT_EQ(s.getInt(L"LineWidth"), 1);
    s.setFloat(L"ScalebarSize", 7.5);
    EXPECT_EQ(s.getFloat(L"ScalebarSize"), 5.0);
    s.setFloat(L"ScalebarSize", 1.0);
    s.setList(L"ScaleBarAlignment", L"Center");
    // "Center" is not among the choices, so it does not become the value.
    EXPECT_EQ(s.getList(L"ScaleBarAlignment"), L"BottomLeft");
    s.setInt32(L"AnnotationBackColor", static_cast<int32_t>(0xFF2D2D30u));
    // The color fills all 32 bits, so as a signed number it is negative: 0xFF2D2D30 is 4281150768,
    // and less 4294967296 that is -13816528. colorOf gives the same bits back as unsigned.
    EXPECT_EQ(s.getInt(L"AnnotationBackColor"), -13816528);
    EXPECT_EQ(s.colorOf(L"AnnotationBackColor"), 0xFF2D2D30u);
    // The same color once more, now as a positive 64-bit number.
    s.setInt(L"AnnotationBackColor", 0xFF2D2D30ll);

    // An unknown name gives TopRight, while the unknown code 42 below is placed at the bottom: the
    // two fallbacks differ.
    EXPECT_EQ(scaleBarAlignment(L"Nonsense"), TopRight);
    struct Place {
        int code, x, y;
    } places[] = {{BottomCenter, 394, 748}, {MiddleRight, 775, 374}, {TopLeft, 12, 12}, {42, 1000 - 12 - 50 - 5, 748}};
    for (const auto& p : places) {
        int x = 0, y = 0;
        // In an image of 1000 x 800 with a bar of 213 x 40 and a margin of 12, the bottom is 800 -
        // 40 - 12 = 748, the right is 1000 - 213 - 12 = 775 and the middle is (800 - 40 - 12) / 2
        // = 374. For the unknown code the x value comes from the 50 and not from the bar's width,
        // which gives 933.
        placeScaleBar(p.code, 1000, 800, 213, 40, 12, 50, x, y);
        EXPECT_EQ(x, p.x) << p.code;
        EXPECT_EQ(y, p.y) << p.code;
    }
}
