/*
 * Checks the filter texts built for file dialogs and the way back, from the filter a user picked
 * to the extension a file is saved under.
 */
#include "application_qt/FileDialogFilters.h"

#include <gtest/gtest.h>

namespace {

using application::FilterList;

// With one filter a combined entry would only repeat it, so the title "All" appears nowhere.
TEST(FileDialogFilters, SingleFilterHasNoCombinedEntry)
{
    const auto f = application::make_file_filters(L"All", {{L"JSON Files", L".json"}});
    EXPECT_EQ(f.text().toStdString(), "JSON Files (*.json)");
    EXPECT_EQ(f.selected.toStdString(), "JSON Files (*.json)");
}

TEST(FileDialogFilters, CombinedEntryFirstButFirstSingleEntryPreselected)
{
    const FilterList list = {{L"JSON Files", L".json"}, {L"Text", L".txt"}};
    const auto f = application::make_file_filters(L"All Supported", list);
    EXPECT_EQ(f.text().toStdString(), "All Supported (*.json *.txt );; JSON Files (*.json);; Text (*.txt)");
    EXPECT_EQ(f.selected.toStdString(), "JSON Files (*.json)");
    // Entries after the first carry a leading space in the joined text, and the lookup accepts
    // them with it.
    EXPECT_EQ(application::filter_extension(list, " Text (*.txt)"), L".txt");
    // The combined entry stands for several extensions, so it gives none.
    EXPECT_EQ(application::filter_extension(list, f.entries.front()), L"");
    EXPECT_TRUE(application::make_file_filters(L"All", {}).text().isEmpty());
}

TEST(FileDialogFilters, ImageFiltersAndTheExtensionsTheySaveAs)
{
    EXPECT_EQ(application::image_filters().join("|").toStdString(),
              "Bitmap (*.bmp)|PNG Files (*.png)|JPEG Files (*.jpg)|TIFF Files (*.tiff)|All Files (*)");
    EXPECT_EQ(application::image_filter_index(L".tiff"), 3);
    // Only the listed spelling counts: ".jpg" is in the list, ".jpeg" is not.
    EXPECT_EQ(application::image_filter_index(L".jpeg"), -1);
    EXPECT_EQ(application::image_filter_extension("JPEG Files (*.jpg)"), L".jpg");
    EXPECT_EQ(application::image_filter_extension("TIFF Files"), L".tiff");
    // "All Files" names no format, so saving falls back to bitmap.
    EXPECT_EQ(application::image_filter_extension("All Files (*)"), L".bmp");
    EXPECT_EQ(application::image_filter_extension("All Files"), L".bmp");
    EXPECT_EQ(application::replace_extension(L"/tmp/a/shot.png", L".jpg"), L"/tmp/a/shot.jpg");
    // Without an extension to replace, the new one is appended.
    EXPECT_EQ(application::replace_extension(L"/tmp/a/shot", L".bmp"), L"/tmp/a/shot.bmp");
}

} // namespace
