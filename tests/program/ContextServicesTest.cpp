/*
 * Checks the services that the Qt context offers the rest of the program: file, folder and input
 * dialogs, opening files, focus queries, cached pixmaps, painting into raw frames and OpenGL pixel
 * buffers, and after them the style sheet and frameless window helpers. The dialog calls block, so
 * a test first arms a timer that fills in and closes the dialog from inside its own event loop,
 * then makes the call and compares the outputs. Painting tests hand over a memory frame and read
 * its bytes back once the graphics object is gone. Widgets, style sheet and resource folder are
 * shared by the whole process, which runs on the one QApplication made in main.
 */
#include "ImageUtil/image_descriptor.h"
#include "support/ActiveWindow.h"
#include "application/ApplicationInfo.h"
#include "application_qt/Startup.h"
#include "helper/KnownFolders.h"
#include "liveview_qt/QLiveViewPanel.h"
#include "orvix/Graphics.h"
#include "orvix/Services.h"
#include "orvix/glgraphics/Pixelbuffer.h"
#include "program/qt_context.h"
#include "support/LogCapture.h"
#include "support/TempHome.h"

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QFileDialog>
#include <QInputDialog>
#include <QLineEdit>
#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <thread>

namespace fs = std::filesystem;

namespace {

// Runs `act` on the next modal dialog once it is open (the dialog runs its own event loop meanwhile), however long a
// loaded machine takes to show it: a count of looks ran out before the dialog came, and the test then waited on the
// dialog for ever.
template <typename Dialog> void whenDialogOpens(std::function<void(Dialog*)> act)
{
    // Arm this before the blocking call, whose event loop fires the timer. It rearms every 20 ms
    // until a modal dialog of the wanted type is active; one of another type is left alone and the
    // wait goes on. Callers may capture locals by reference, because the dialog call does not
    // return until the action has closed the dialog.
    QTimer::singleShot(20, [act] {
        if (auto* d = qobject_cast<Dialog*>(QApplication::activeModalWidget()))
            act(d);
        else
            whenDialogOpens<Dialog>(act);
    });
}

// Types a name the way a user does: the dialog ignores selectFile while its name field has the focus.
void typeName(QFileDialog* d, const QString& name)
{
    // "fileNameEdit" is the object name inside Qt's own file dialog; a native one has no such
    // child, and then nothing is typed.
    if (auto* edit = d->findChild<QLineEdit*>("fileNameEdit")) {
        edit->setText(name);
    }
}

class ContextServices : public ::testing::Test {
protected:
    application::qt_context context;
    testsupport::TempDir dir;
    // Declared after the context, so capturing starts once the context has been built and messages
    // from its construction are not counted.
    testsupport::LogCapture log;
    std::wstring folder() const { return dir.path().wstring(); }
};

TEST_F(ContextServices, OpenDialogOffersTheFiltersAndReturnsFileAndFolder)
{
    std::ofstream(dir.path() / "a.json") << "{}";
    QStringList filters;
    QString preselected;
    whenDialogOpens<QFileDialog>([&](QFileDialog* d) {
        filters = d->nameFilters();
        preselected = d->selectedNameFilter();
        typeName(d, "a.json");
        // accept() is protected in QFileDialog but public in QDialog; the call is virtual, so the
        // file dialog's own version still runs.
        static_cast<QDialog*>(d)->accept();
    });
    // The folder goes in as the start folder and comes back as the folder of the chosen file.
    std::wstring file, where = folder();
    ASSERT_TRUE(
        context.show_open_file_dialog(L"Open", L"All", {{L"JSON Files", L".json"}, {L"Text", L".txt"}}, file, where));
    // The "All" entry is put in front and gathers the patterns, each followed by a space, hence
    // the blank before the bracket. The first filter passed in is preselected, not "All".
    EXPECT_EQ(filters.join("|").toStdString(), "All (*.json *.txt )|JSON Files (*.json)|Text (*.txt)");
    EXPECT_EQ(preselected.toStdString(), "JSON Files (*.json)");
    EXPECT_EQ(fs::path(file), dir.path() / "a.json");
    EXPECT_EQ(fs::path(where), dir.path());
}

TEST_F(ContextServices, SaveDialogAppendsTheFilterExtensionOnlyToNamesWithoutOne)
{
    struct Case {
        const char* typed;
        const char* saved;
    };
    // Both names are accepted under the JSON filter: "settings" gains ".json", while "notes.txt"
    // keeps the extension it has.
    for (const Case& c : {Case{"settings", "settings.json"}, Case{"notes.txt", "notes.txt"}}) {
        whenDialogOpens<QFileDialog>([&](QFileDialog* d) {
            typeName(d, c.typed);
            static_cast<QDialog*>(d)->accept();
        });
        std::wstring file, where = folder();
        ASSERT_TRUE(context.show_save_file_dialog(L"Save", L"All", {{L"JSON Files", L".json"}}, file, where));
        EXPECT_EQ(fs::path(file), dir.path() / c.saved);
        EXPECT_EQ(fs::path(where), dir.path());
    }
}

TEST_F(ContextServices, FileDialogsOpenInAStartFolderThatDoesNotExistYet)
{
    // A fresh user has no Documents folder: the dialog must not open in its parent proposing "Documents".
    const fs::path missing = dir.path() / "Documents";
    struct Case {
        bool save;
        fs::path opensIn;
    };
    // Saving is expected to open in the missing folder itself, opening a file in the nearest
    // folder that exists, its parent.
    for (const Case& c : {Case{true, missing}, Case{false, dir.path()}}) {
        QString openedIn;
        // A value no dialog proposes, so that a name field that is not found fails the check
        // instead of passing as empty.
        QString proposed = "unset";
        whenDialogOpens<QFileDialog>([&](QFileDialog* d) {
            openedIn = d->directory().absolutePath();
            if (auto* edit = d->findChild<QLineEdit*>("fileNameEdit")) {
                proposed = edit->text();
            }
            d->reject();
        });
        std::wstring file, where = missing.wstring();
        if (c.save) {
            context.show_save_file_dialog(L"Save", L"All", {{L"JSON Files", L".json"}}, file, where);
        } else {
            context.show_open_file_dialog(L"Open", L"All", {{L"JSON Files", L".json"}}, file, where);
        }
        EXPECT_EQ(fs::path(openedIn.toStdString()), c.opensIn) << (c.save ? "save" : "open");
        EXPECT_EQ(proposed.toStdString(), "") << (c.save ? "save" : "open");
        EXPECT_EQ(where, missing.wstring()) << "a cancelled dialog keeps the folder";
        // Takes away whatever the save case made, so the open case starts without the folder too.
        fs::remove_all(missing);
    }
}

TEST_F(ContextServices, CancelledDialogsLeaveTheirOutputs)
{
    whenDialogOpens<QFileDialog>([](QFileDialog* d) { d->reject(); });
    std::wstring file = L"keep", where = folder();
    EXPECT_FALSE(context.show_save_file_dialog(L"Save", L"All", {{L"JSON Files", L".json"}}, file, where));
    EXPECT_EQ(file, L"keep");
    EXPECT_EQ(where, folder());

    whenDialogOpens<QInputDialog>([](QInputDialog* d) {
        // Accepting an empty text counts as cancelling: the call returns false and the old value
        // stays.
        d->setTextValue("");
        static_cast<QDialog*>(d)->accept();
    });
    std::wstring value = L"old";
    EXPECT_FALSE(context.show_input_dialog(L"Name", L"Name:", value));
    EXPECT_EQ(value, L"old");
    whenDialogOpens<QInputDialog>([](QInputDialog* d) {
        d->setTextValue("new name");
        static_cast<QDialog*>(d)->accept();
    });
    EXPECT_TRUE(context.show_input_dialog(L"Name", L"Name:", value));
    EXPECT_EQ(value, L"new name");

    whenDialogOpens<QFileDialog>([](QFileDialog* d) { d->reject(); });
    std::wstring chosen = L"previous";
    EXPECT_FALSE(context.show_directory_dialog(folder(), chosen));
    // The folder dialog differs from the others: cancelling empties its output, so a caller that
    // still needs the previous folder must keep its own copy.
    EXPECT_EQ(chosen, L"");
}

TEST_F(ContextServices, SaveImageDialogForcesTheExtensionOfTheChosenFilter)
{
    struct Case {
        std::wstring extensionIn;
        const char* preselected;
        const char* filter;
        const char* typed;
        const char* saved;
        std::wstring extensionOut;
    };
    // The filter's extension replaces a typed one, so "shot.png" under JPEG becomes "shot.jpg". An
    // incoming ".jpeg" preselects Bitmap, and "All Files", which names no extension, gives
    // "plain.bmp" there.
    const Case cases[] = {
        {L".tiff", "TIFF Files", "JPEG Files (*.jpg)", "shot.png", "shot.jpg", L".jpg"},
        {L".jpeg", "Bitmap", "All Files (*)", "plain", "plain.bmp", L".bmp"},
        {L".png", "PNG Files", "PNG Files (*.png)", "pic", "pic.png", L".png"},
    };
    for (const Case& c : cases) {
        QString preselected;
        whenDialogOpens<QFileDialog>([&](QFileDialog* d) {
            preselected = d->selectedNameFilter();
            // The filter is chosen before the name is typed, so the name stands as typed when the
            // dialog is accepted.
            d->selectNameFilter(c.filter);
            typeName(d, c.typed);
            static_cast<QDialog*>(d)->accept();
        });
        // The extension goes in to preselect a filter and comes back as the one that was saved
        // with.
        std::wstring file, where = folder(), extension = c.extensionIn;
        ASSERT_TRUE(context.show_save_image_dialog(L"Save Image", file, where, extension));
        EXPECT_EQ(preselected.toStdString(), c.preselected);
        EXPECT_EQ(fs::path(file), dir.path() / c.saved);
        EXPECT_EQ(extension, c.extensionOut);
        EXPECT_EQ(fs::path(where), dir.path());
    }
}

// A machine without a browser: no launcher on the search path and none named. The caller must learn that nothing
// opened, so that it can say where the file is.
TEST_F(ContextServices, OpeningAFileNoApplicationTakesSaysSo)
{
    const fs::path page = dir.path() / "index.html";
    std::ofstream(page) << "<html></html>";
    const QByteArray path = qgetenv("PATH"), browser = qgetenv("BROWSER");
    // qgetenv returns an empty array both for an unset and for an empty variable, so this flag is
    // needed to put back the right state.
    const bool hadBrowser = qEnvironmentVariableIsSet("BROWSER");
    testsupport::TempDir emptyFolder;
    qputenv("PATH", QByteArray::fromStdString(emptyFolder.path().string()));
    qunsetenv("BROWSER");
    // The result is kept and checked after the environment is restored, since later tests in this
    // process use the same variables.
    const bool opened = context.open_file(page.wstring());
    qputenv("PATH", path);
    if (hadBrowser) {
        qputenv("BROWSER", browser);
    }
    EXPECT_FALSE(opened);
}

TEST_F(ContextServices, TextInputFocusNeedsAnEnabledEditor)
{
    QWidget window;
    auto* edit = new QLineEdit(&window);
    auto* check = new QCheckBox(&window);
    auto* button = new QPushButton(&window);
    window.show();
    // Focus widgets exist only in the active window; on a busy display activation takes a while.
    ASSERT_TRUE(testsupport::activate(&window));
    // A check box counts as text input as well; a push button does not.
    for (auto [widget, expected] : {std::pair<QWidget*, bool>{edit, true}, {check, true}, {button, false}}) {
        widget->setFocus();
        QApplication::processEvents();
        EXPECT_EQ(context.is_text_input_focused(), expected) << widget->metaObject()->className();
    }
    EXPECT_FALSE(context.is_live_view_focused());
    // Disabling the focused editor must not leave the program believing the user types.
    delete check;
    // With both other widgets gone, focus cannot pass on when the editor is disabled; the check
    // box would have counted as text input itself.
    delete button;
    edit->setFocus();
    QApplication::processEvents();
    edit->setEnabled(false);
    EXPECT_FALSE(context.is_text_input_focused());
}

TEST_F(ContextServices, LiveViewFocusMeansADirectChildOfALiveViewPanel)
{
    QWidget window;
    auto* panel = new app::QLiveViewPanel(&window);
    auto* view = new QWidget(panel);
    view->setFocusPolicy(Qt::StrongFocus);
    // The editor sits in a plain widget inside the panel, so it is a grandchild of the panel.
    auto* nested = new QLineEdit(new QWidget(panel));
    window.show();
    // Focus widgets exist only in the active window; on a busy display activation takes a while.
    ASSERT_TRUE(testsupport::activate(&window));
    view->setFocus();
    QApplication::processEvents();
    EXPECT_TRUE(context.is_live_view_focused());
    nested->setFocus();
    QApplication::processEvents();
    EXPECT_FALSE(context.is_live_view_focused()) << "only the panel's own children count";
    view->setFocus();
    QApplication::processEvents();
    // No events are processed after this, so the answer has to be right as soon as the view is
    // disabled.
    view->setEnabled(false);
    EXPECT_FALSE(context.is_live_view_focused());
}

TEST_F(ContextServices, PixmapsAreCachedAndAMissingFileIsLoggedOnce)
{
    EXPECT_FALSE(context.get_pixmap(L"vantrel.png").isNull());
    EXPECT_TRUE(context.get_pixmap(L"missing.png").isNull());
    EXPECT_TRUE(context.get_pixmap(L"missing.png").isNull());
    EXPECT_TRUE(context.get_pixmap(L"Vantrel.png").isNull()) << "names are case-sensitive";
    const auto warnings = log.texts("warning");
    // Four requests give two warnings: one for "missing.png", although it is asked for twice, and
    // one for "Vantrel.png".
    ASSERT_EQ(warnings.size(), 2u);
    EXPECT_EQ(warnings[0],
              "file does not exist: " + (fs::path(application::get_program_directory()) / "data/missing.png").string());
}

// A zeroed image in memory with the descriptor that the context paints through. The descriptor
// points into the frame's own bytes, so a copied Frame would still describe the original's memory;
// use it where it is made.
struct Frame {
    std::vector<std::uint8_t> bytes;
    kelpix::image_descriptor descriptor;

    Frame(orvix::PixelFormat format, int width, int height, int bytesPerPixel)
        : bytes(static_cast<std::size_t>(width) * height * bytesPerPixel, 0)
    {
        descriptor.format = format;
        descriptor.width = static_cast<std::uint32_t>(width);
        descriptor.height = static_cast<std::uint32_t>(height);
        // Rows follow each other without padding; pixel() relies on this.
        descriptor.stride = static_cast<std::uint32_t>(width * bytesPerPixel);
        descriptor.data = bytes.data();
    }
    const std::uint8_t* pixel(int x, int y) const
    {
        // Stride divided by width gives the bytes per pixel. For a 40 pixel wide RGB32 frame the
        // stride is 160, so pixel (15, 8) starts at 8 * 160 + 15 * 4 = 1340.
        return bytes.data() + y * descriptor.stride + x * (descriptor.stride / descriptor.width);
    }
};

TEST_F(ContextServices, GraphicsPaintIntoTheFrameInItsOwnChannelOrder)
{
    struct Case {
        orvix::PixelFormat format;
        int bytesPerPixel;
        std::vector<std::uint8_t> red; // how opaque red is stored
    };
    // The colour formats store blue first, then green and red, with alpha last in RGB32. The grey
    // 87 agrees with Qt's qGray weights: 255 * 11 / 32 = 87, rounded down.
    for (const Case& c :
         {Case{orvix::RGB32, 4, {0, 0, 255, 255}}, Case{orvix::RGB24, 3, {0, 0, 255}}, Case{orvix::MONO8, 1, {87}}}) {
        Frame frame(c.format, 40, 30, c.bytesPerPixel);
        {
            // The inner block ends the graphics before the bytes are read, so the check holds
            // whether painting goes straight to the frame or is delivered at the end.
            auto g = context.create_graphics(frame.descriptor);
            EXPECT_EQ(g->width(), 40);
            g->setColorRGB(255, 0, 0);
            g->fillRect(10, 5, 20, 10);
        }
        const std::uint8_t* inside = frame.pixel(15, 8);
        EXPECT_EQ(std::vector<std::uint8_t>(inside, inside + c.bytesPerPixel), c.red) << c.format;
        const std::uint8_t* outside = frame.pixel(5, 20);
        EXPECT_EQ(std::vector<std::uint8_t>(outside, outside + c.bytesPerPixel),
                  std::vector<std::uint8_t>(c.bytesPerPixel, 0))
            << c.format;
    }
}

TEST_F(ContextServices, GraphicsRejectFramesWithoutAPainterFormat)
{
    Frame frame(orvix::YUV422, 8, 8, 2);
    try {
        context.create_graphics(frame.descriptor);
        // Reached only if nothing was thrown; without it an accepted format would let the test
        // pass.
        FAIL();
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "PixelFormatToQImageFormat: Pixelformat not supported.");
    }
}

TEST_F(ContextServices, GraphicsOnSeveralThreadsAtOnceKeepTheirFramesApart)
{
    constexpr int threads = 4;
    std::vector<std::thread> workers;
    // One counter per thread, sized before the threads start, so each thread writes its own
    // element and no lock is needed.
    std::vector<int> wrong(threads, 0);
    for (int t = 0; t < threads; ++t) {
        // t is captured by value because the loop goes on changing it while the threads run.
        workers.emplace_back([&, t] {
            for (int round = 0; round < 40; ++round) {
                Frame frame(orvix::RGB32, 64, 48, 4);
                {
                    auto g = context.create_graphics(frame.descriptor);
                    // Red is 0, 40, 80 or 120 depending on the thread, so paint that lands in
                    // another thread's frame shows up as a wrong pixel.
                    g->setColorRGB(static_cast<float>(40 * t), 100, 200);
                    g->fillRect(0, 0, 64, 48);
                }
                for (int i = 0; i < 64 * 48; ++i) {
                    const std::uint8_t* p = frame.bytes.data() + 4 * i;
                    // Adds one for each pixel that is not exactly this thread's colour, in blue,
                    // green, red, alpha order.
                    wrong[t] += !(p[0] == 200 && p[1] == 100 && p[2] == 40 * t && p[3] == 255);
                }
            }
        });
    }
    for (auto& w : workers) {
        // Joining comes before the counters are read; destroying a std::thread that is still
        // joinable would end the program.
        w.join();
    }
    EXPECT_EQ(wrong, std::vector<int>(threads, 0));
}

TEST_F(ContextServices, GraphicsDrawTextIntoASnapshot)
{
    orvix::set_base_directory((fs::path(application::get_program_directory()) / "data").wstring());
    Frame frame(orvix::RGB32, 160, 40, 4);
    {
        auto g = context.create_graphics(frame.descriptor);
        g->clear(30, 30, 30);
        g->setColorRGB(255, 200, 0);
        g->setFont(g->getFont("arial.ttf", 24));
        g->drawText(L"Vantrel", 8, 6);
        g->setColorRGB(0, 160, 255);
        g->drawLine(4, 36, 156, 36);
    }
    // The image uses the frame's bytes without copying them, so the frame must outlive it; 640 is
    // the row length, 160 pixels of 4 bytes.
    const QImage picture(frame.bytes.data(), 160, 40, 640, QImage::Format_ARGB32);
    QDir().mkpath(VANTREL_SCREENSHOT_DIR);
    picture.save(VANTREL_SCREENSHOT_DIR "/application_graphics_text.png");
    int textPixels = 0;
    // Stops at row 33, clear of the line drawn at row 36.
    for (int y = 0; y < 34; ++y) {
        for (int x = 0; x < 160; ++x) {
            const QColor c = picture.pixelColor(x, y);
            // Limits instead of an exact match, because smoothed glyph edges blend with the
            // background. The text colour (255, 200, 0) passes; the background (30, 30, 30) does
            // not.
            textPixels += c.red() > 200 && c.green() > 150 && c.blue() < 80;
        }
    }
    EXPECT_GT(textPixels, 50) << "the text is drawn in its colour";
    EXPECT_EQ(picture.pixelColor(100, 36), QColor(0, 160, 255));
    EXPECT_EQ(picture.pixelColor(150, 2), QColor(30, 30, 30));
}

TEST_F(ContextServices, PixelBufferIsMadeInTheCurrentOpenGLContext)
{
    QOpenGLContext gl;
    ASSERT_TRUE(gl.create());
    QOffscreenSurface surface;
    surface.create();
    // The buffer is an OpenGL object, so a context has to be current when it is made.
    ASSERT_TRUE(gl.makeCurrent(&surface));
    auto buffer = context.create_pixel_buffer(64, 32, 256, orvix::RGB32);
    EXPECT_NE(buffer->bufferName(), 0u);
    // Height times stride, 32 * 256 = 8192 bytes; the stride is 64 pixels of 4 bytes.
    EXPECT_EQ(buffer->byteSize(), 32u * 256u);
    EXPECT_EQ(buffer->pixelFormat(), orvix::RGB32);
    // Released while the context is still current, since deleting an OpenGL buffer needs one as
    // much as creating it does.
    buffer.reset();
    gl.doneCurrent();
}

TEST(StyleSheet, DataPathStandsForTheAbsoluteResourceFolder)
{
    testsupport::TempDir dir;
    helper::setResourceDirectory(dir.path().wstring());
    qApp->setStyleSheet("QWidget { color: red; }");
    application::load_style_sheet();
    EXPECT_EQ(qApp->styleSheet().toStdString(), "QWidget { color: red; }") << "no file keeps the current look";

    // The second part puts two placeholders directly side by side; both must be replaced, giving
    // the folder twice in a row.
    std::ofstream(dir.path() / "dark-theme.txt") << "a{image:url(_DATA_PATH_/x.png)} _DATA_PATH__DATA_PATH_";
    application::load_style_sheet();
    const std::string d = dir.path().string();
    EXPECT_EQ(qApp->styleSheet().toStdString(), "a{image:url(" + d + "/x.png)} " + d + d);
    // The style sheet belongs to the whole application and would otherwise style the widgets of
    // later tests.
    qApp->setStyleSheet("");
}

TEST(FramelessHitAreas, PressesInsideAnAreaDoNotMoveTheWindow)
{
    QWidget window;
    application::make_window_frameless(&window, false);
    EXPECT_TRUE(window.windowFlags().testFlag(Qt::FramelessWindowHint));
    application::set_frameless_hit_areas(&window, {QRect(0, 0, 30, 20), QRect(100, 0, 30, 20)});
    EXPECT_EQ(application::frameless_hit_areas(&window).size(), 2u);
    // (110, 5) lies in the second area, which spans x 100 to 129 and y 0 to 19, so no move starts.
    EXPECT_FALSE(application::start_frameless_move(&window, QPoint(110, 5)));
    // Setting areas replaces the earlier ones, so an empty list clears them.
    application::set_frameless_hit_areas(&window, {});
    EXPECT_TRUE(application::frameless_hit_areas(&window).empty());
}

} // namespace

int main(int argc, char** argv)
{
    // Made before the tests run because widgets need it, and before GoogleTest reads the
    // arguments, so Qt has already taken out the options it knows.
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
