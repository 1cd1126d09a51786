#pragma once
#include <QString>
#include <QStringList>

#include <string>
#include <utility>
#include <vector>

namespace application {

using FilterList = std::vector<std::pair<std::wstring, std::wstring>>;

// The name filters of the open and save dialogs: with two or more entries first a combined entry
// "<all files title> (*.a *.b )", then "<name> (*<ext>)" for each entry.
struct FileFilters {
    QStringList entries;
    // The first single entry, preselected in the dialog (empty without entries).
    QString selected;
    // The entries joined by ";; ", as the dialog gets them.
    QString text() const { return entries.join(";; "); }
};
FileFilters make_file_filters(const std::wstring& allFilesTitle, const FilterList& filters);

// The extension of the single entry whose text is filter (blanks around it ignored); empty for the combined
// entry or an unknown one.
std::wstring filter_extension(const FilterList& filters, const QString& filter);

// The save-image dialog's filters: "Bitmap (*.bmp)", "PNG Files (*.png)", "JPEG Files (*.jpg)",
// "TIFF Files (*.tiff)", "All Files (*)".
const QStringList& image_filters();
// Index of the filter for an extension (".bmp", ".png", ".jpg", ".tiff"), -1 for any other.
int image_filter_index(const std::wstring& extension);
// The extension a chosen filter (full text or its name alone) saves as; "All Files (*)" and unknown filters save
// as ".bmp".
std::wstring image_filter_extension(const QString& filter);
// path with its extension replaced by (or extended with) extension.
std::wstring replace_extension(const std::wstring& path, const std::wstring& extension);

} // namespace application
