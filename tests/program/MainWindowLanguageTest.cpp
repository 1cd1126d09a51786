/*
 * Builds real main windows and reads their language button's menu: its entries, the check mark and
 * the code sent to listeners. The resource directory and the loaded language are shared by the
 * whole process, so each test sets the directory before it builds a window, and the second one
 * puts both back.
 */
#include "helper/KnownFolders.h"
#include "helper/Localization.h"
#include "qtview/QtMainView.h"

#include "support/TempHome.h"

#include <QAction>
#include <QCoreApplication>
#include <QMenu>
#include <QTimer>
#include <QToolButton>

#include <gtest/gtest.h>

#include <fstream>

namespace {

QStringList checkedEntries(const app::QtMainView& window)
{
    QStringList checked;
    // Found by its Qt object name, not by the caption on the button.
    for (QAction* a : window.findChild<QToolButton*>("Language")->menu()->actions()) {
        if (a->isChecked()) {
            checked << a->text();
        }
    }
    return checked;
}

TEST(MainWindowLanguageMenu, ListsTheLanguagesMarksTheCurrentOneAndRaisesTheChosenCode)
{
    helper::setResourceDirectory(testsupport::dataDir().wstring());
    app::QtMainView window(10, 10, 1024, 768);
    auto* button = window.findChild<QToolButton*>("Language");
    ASSERT_NE(button, nullptr);
    EXPECT_EQ(button->text(), "Language");
    EXPECT_FALSE(button->icon().isNull());
    ASSERT_NE(button->menu(), nullptr);
    QStringList names;
    for (QAction* a : button->menu()->actions()) {
        names << a->text();
    }
    // One joined string checks order, number and exact text together, the space after Vietnamese
    // included.
    EXPECT_EQ(names.join('|').toStdString(),
              "Chinese Simplified|Chinese Traditional|English|German|Japanese|Korean|Vietnamese ");
    EXPECT_EQ(checkedEntries(window), QStringList{"English"});

    std::vector<std::wstring> codes;
    window.onLanguageChanged.push_back([&codes](app::IViewBase*, std::wstring code) { codes.push_back(code); });
    // Entry 5, counted from 0, is Korean in the list above.
    button->menu()->actions().at(5)->trigger();
    EXPECT_EQ(codes, std::vector<std::wstring>{L"en-KR"});
    // The choice ends the application's event loop so that it starts again in the new language. Qt keeps that
    // request until the application loop runs again: without one, every later dialog of this program would
    // return at once as cancelled.
    QTimer::singleShot(0, [] { QCoreApplication::exit(0); });
    QCoreApplication::exec();
}

TEST(MainWindowLanguageMenu, MarksTheLoadedLanguageOrEnglishForACodeOutsideTheTable)
{
    testsupport::TempDir dir;
    // An empty JSON object is enough for a language to load.
    std::ofstream(dir.path() / "ja-JP.json") << "{}";
    std::ofstream(dir.path() / "fr-FR.json") << "{}";
    helper::setResourceDirectory(dir.path().wstring());
    ASSERT_TRUE(Localization::loadLanguage(L"ja-JP"));
    EXPECT_EQ(checkedEntries(app::QtMainView(0, 0, 1024, 768)), QStringList{"Japanese"});
    ASSERT_TRUE(Localization::loadLanguage(L"fr-FR"));
    // fr-FR does load, but the menu has no entry for it, so the mark falls back to English.
    EXPECT_EQ(checkedEntries(app::QtMainView(0, 0, 1024, 768)), QStringList{"English"});
    // The directory comes first, as en-US must load from the test data again.
    helper::setResourceDirectory(testsupport::dataDir().wstring());
    Localization::loadLanguage(L"en-US");
}

} // namespace
