// Widget tests run under the program's own style sheet and language file, so their screenshots show what a user
// sees.
#include "application_qt/Startup.h"
#include "helper/KnownFolders.h"
#include "helper/Localization.h"
#include "orvix/Services.h"

#include "support/TempHome.h"

#include <QApplication>

#include <gtest/gtest.h>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    helper::setResourceDirectory(testsupport::dataDir().wstring());
    orvix::set_base_directory(testsupport::dataDir().wstring());
    Localization::loadLanguage(L"en-US");
    application::load_style_sheet();
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
