/*
 * Runs the Qt services of the application context against real widgets: dialogs, text focus,
 * pixmaps, style sheet, frameless windows and restart. A modal dialog blocks its caller, so each
 * dialog test first schedules what the user would do and then opens the dialog. The restart test
 * starts this same program a second time, with a filter that picks the one test meant for the
 * child. main creates the QApplication that the widgets need.
 */
#include "application/ApplicationInfo.h"
#include "application/Startup.h"
#include "application/qt_context.h"
#include "helper/KnownFolders.h"
#include "support/LogCapture.h"
#include "support/TempHome.h"

#include <QApplication>
#include <QCheckBox>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QInputDialog>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <thread>

namespace fs = std::filesystem;

namespace {

// Runs `act` on the next modal dialog once it is open (the dialog runs its own event loop meanwhile).
template <typename Dialog> void whenDialogOpens(std::function<void(Dialog*)> act, int tries = 200)
{
    // Looks again every 20 ms and gives up after the 200 retries, about 4 seconds. The action is
    // copied into the timer's closure, since the caller's argument is gone by the time it fires.
    QTimer::singleShot(20, [act, tries] {
        if (auto* d = qobject_cast<Dialog*>(QApplication::activeModalWidget())) {
            act(d);
        } else if (tries > 0) {
            whenDialogOpens<Dialog>(act, tries - 1);
        }
    });
}

// Types a name the way a user does: the dialog ignores selectFile while its name field has the focus.
void typeName(QFileDialog* d, const QString& name)
{
    // This is the object name inside Qt's own file dialog; where no such field is found, nothing
    // is typed.
    if (auto* edit = d->findChild<QLineEdit*>("fileNameEdit")) {
        edit->setText(name);
    }
}

class ContextServices : public ::testing::Test {
protected:
    application::qt_context context;
    testsupport::TempDir dir;
    testsupport::LogCapture log;
    std::wstring folder() const { return dir.path().wstring(); }
};

TEST_F(ContextServices, OpenDialogOffersTheFiltersAndReturnsFileAndFolder)
{
    std::ofstream(dir.path() / "a.json") << "{}";
    QStringList filters;
    QString preselected;
    // The locals captured by reference stay valid, because the show call below returns after the
    // dialog has closed.
    whenDialogOpens<QFileDialog>([&](QFileDialog* d) {
        filters = d->nameFilters();
        preselected = d->selectedNameFilter();
        typeName(d, "a.json");
        // accept() is protected in QFileDialog but public in QDialog; being virtual, the call
        // still reaches the file dialog's version.
        static_cast<QDialog*>(d)->accept();
    });
    std::wstring file, where = folder();
    ASSERT_TRUE(
        context.show_open_file_dialog(L"Open", L"All", {{L"JSON Files", L".json"}, {L"Text", L".txt"}}, file, where));
    // The first entry joins the extensions of the given filters, each followed by a space. It is
    // offered first, yet the first single filter is the one preselected.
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
    // The JSON filter completes a bare name, while a typed .txt stays although it does not match
    // the filter.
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

TEST_F(ContextServices, CancelledDialogsLeaveTheirOutputs)
{
    whenDialogOpens<QFileDialog>([](QFileDialog* d) { d->reject(); });
    std::wstring file = L"keep", where = folder();
    EXPECT_FALSE(context.show_save_file_dialog(L"Save", L"All", {{L"JSON Files", L".json"}}, file, where));
    EXPECT_EQ(file, L"keep");
    EXPECT_EQ(where, folder());

    whenDialogOpens<QInputDialog>([](QInputDialog* d) {
        // Accepting an empty text counts like a cancel: the call returns false and the value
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
    // Unlike the dialogs above, a cancelled directory dialog empties its output.
    EXPECT_EQ(chosen, L"");
}

TEST_F(ContextServices, SaveImageDialogForcesTheExtensionOfTheChosenFilter)
{
    // extensionIn decides which filter the dialog opens with; extensionOut is what the same
    // variable holds after the filter has been changed.
    struct Case {
        std::wstring extensionIn;
        const char* preselected;
        const char* filter;
        const char* typed;
        const char* saved;
        std::wstring extensionOut;
    };
    // In the first row the user switches from TIFF to JPEG, so shot.png is saved as shot.jpg. In
    // the second, .jpeg opens the dialog on Bitmap, and asking for All Files still ends in .bmp.
    const Case cases[] = {
        {L".tiff", "TIFF Files", "JPEG Files (*.jpg)", "shot.png", "shot.jpg", L".jpg"},
        {L".jpeg", "Bitmap", "All Files (*)", "plain", "plain.bmp", L".bmp"},
        {L".png", "PNG Files", "PNG Files (*.png)", "pic", "pic.png", L".png"},
    };
    for (const Case& c : cases) {
        QString preselected;
        whenDialogOpens<QFileDialog>([&](QFileDialog* d) {
            preselected = d->selectedNameFilter();
            d->selectNameFilter(c.filter);
            typeName(d, c.typed);
            static_cast<QDialog*>(d)->accept();
        });
        std::wstring file, where = folder(), extension = c.extensionIn;
        ASSERT_TRUE(context.show_save_image_dialog(L"Save Image", file, where, extension));
        EXPECT_EQ(preselected.toStdString(), c.preselected);
        EXPECT_EQ(fs::path(file), dir.path() / c.saved);
        EXPECT_EQ(extension, c.extensionOut);
        EXPECT_EQ(fs::path(where), dir.path());
    }
}

TEST_F(ContextServices, TextInputFocusNeedsAnEnabledEditor)
{
    QWidget window;
    auto* edit = new QLineEdit(&window);
    auto* check = new QCheckBox(&window);
    auto* button = new QPushButton(&window);
    window.show();
    window.activateWindow();
    // A check box counts as an editor here just as a line edit does; a push button does not.
    for (auto [widget, expected] : {std::pair<QWidget*, bool>{edit, true}, {check, true}, {button, false}}) {
        widget->setFocus();
        // Lets Qt deliver the activation and focus events before the context is asked.
        QApplication::processEvents();
        EXPECT_EQ(context.is_text_input_focused(), expected) << widget->metaObject()->className();
    }
    EXPECT_FALSE(context.is_live_view_focused());
    // Disabling the focused editor must not leave the program believing the user types.
    delete check;
    // With its siblings gone, the line edit has no neighbour to hand the focus to when it is
    // disabled; the check box would have counted as an editor.
    delete button;
    edit->setFocus();
    QApplication::processEvents();
    edit->setEnabled(false);
    EXPECT_FALSE(context.is_text_input_focused());
}

TEST_F(ContextServices, PixmapsAreCachedAndAMissingFileIsLoggedOnce)
{
    EXPECT_FALSE(context.get_pixmap(L"vantrel.png").isNull());
    EXPECT_TRUE(context.get_pixmap(L"missing.png").isNull());
    EXPECT_TRUE(context.get_pixmap(L"missing.png").isNull());
    EXPECT_TRUE(context.get_pixmap(L"Vantrel.png").isNull()) << "names are case-sensitive";
    const auto warnings = log.texts("warning");
    // Three requests fail but two names are involved, so the repeated one adds no second warning.
    ASSERT_EQ(warnings.size(), 2u);
    EXPECT_EQ(warnings[0],
              "file does not exist: " + (fs::path(application::get_program_directory()) / "data/missing.png").string());
}

TEST_F(ContextServices, GraphicsFactoriesSayTheyAreNotAvailableYet)
{
    EXPECT_THROW(context.create_pixel_buffer(4, 4, 16, orvix::RGB32), std::runtime_error);
}

TEST(StyleSheet, DataPathStandsForTheAbsoluteResourceFolder)
{
    testsupport::TempDir dir;
    helper::setResourceDirectory(dir.path().wstring());
    // A known look is set first, to show that loading without a file leaves it alone.
    qApp->setStyleSheet("QWidget { color: red; }");
    application::load_style_sheet();
    EXPECT_EQ(qApp->styleSheet().toStdString(), "QWidget { color: red; }") << "no file keeps the current look";

    // The two placeholders in a row must both be replaced, which gives the folder twice with
    // nothing between.
    std::ofstream(dir.path() / "dark-theme.txt") << "a{image:url(_DATA_PATH_/x.png)} _DATA_PATH__DATA_PATH_";
    application::load_style_sheet();
    const std::string d = dir.path().string();
    EXPECT_EQ(qApp->styleSheet().toStdString(), "a{image:url(" + d + "/x.png)} " + d + d);
    // The style sheet belongs to the whole application, so it is cleared for the tests that
    // follow.
    qApp->setStyleSheet("");
}

TEST(FramelessHitAreas, PressesInsideAnAreaDoNotMoveTheWindow)
{
    QWidget window;
    application::make_window_frameless(&window, false);
    EXPECT_TRUE(window.windowFlags().testFlag(Qt::FramelessWindowHint));
    application::set_frameless_hit_areas(&window, {QRect(0, 0, 30, 20), QRect(100, 0, 30, 20)});
    EXPECT_EQ(application::frameless_hit_areas(&window).size(), 2u);
    // The point lies in the second area, which covers x from 100 to 129 and y from 0 to 19.
    EXPECT_FALSE(application::start_frameless_move(&window, QPoint(110, 5)));
    // Setting the areas replaces the earlier list, so an empty one removes them.
    application::set_frameless_hit_areas(&window, {});
    EXPECT_TRUE(application::frameless_hit_areas(&window).empty());
}

// The restarted process: only runs when a restart test started this program with its filter.
TEST(RestartChild, WritesMarker)
{
    // In an ordinary run the variable is not set and the test is skipped.
    const char* marker = std::getenv("VANTREL_RESTART_MARKER");
    if (marker == nullptr) {
        GTEST_SKIP() << "runs only as the restarted process";
    }
    std::ofstream(marker) << "restarted";
}

TEST(Restart, StartsThisProgramAgainWithTheFirstRemainingArgument)
{
    testsupport::TempDir dir;
    const fs::path marker = dir.path() / "marker.txt";
    ::setenv("VANTREL_RESTART_MARKER", marker.c_str(), 1);
    // The first text is no real path, so restart has to find the executable by itself. The filter
    // must reach the child, which would otherwise run the whole suite including this test.
    std::string program = "ignored", filter = "--gtest_filter=RestartChild.WritesMarker", extra = "--not-passed";
    char* argv[] = {program.data(), filter.data(), extra.data(), nullptr};
    // The child gets its copy of the environment when it starts, so the marker is set before this
    // call and can be removed right after it.
    application::qt_context().restart(3, argv);
    ::unsetenv("VANTREL_RESTART_MARKER");
    QElapsedTimer clock;
    clock.start();
    // The child is a separate process that reports back through the file alone, so the test polls
    // for up to 20 seconds.
    while (!fs::exists(marker) && clock.elapsed() < 20000) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    ASSERT_TRUE(fs::exists(marker));
}

} // namespace

// The application object must exist before a test creates a widget and stay until the last one
// ends. GoogleTest then reads its own options from the arguments, among them the filter that a
// restarted child receives.
int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
