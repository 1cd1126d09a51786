#include "application_qt/FileDialogFilters.h"

#include <array>
#include <filesystem>

namespace application {
namespace {

struct ImageFilter {
    const char* text;
    const wchar_t* extension;
};

constexpr std::array<ImageFilter, 4> imageTypes = {{{"Bitmap (*.bmp)", L".bmp"},
                                                    {"PNG Files (*.png)", L".png"},
                                                    {"JPEG Files (*.jpg)", L".jpg"},
                                                    {"TIFF Files (*.tiff)", L".tiff"}}};

QString singleEntry(const std::pair<std::wstring, std::wstring>& f)
{
    return QString::fromStdWString(f.first) + " (*" + QString::fromStdWString(f.second) + ")";
}

} // namespace

FileFilters make_file_filters(const std::wstring& allFilesTitle, const FilterList& filters)
{
    FileFilters out;
    if (filters.size() >= 2) {
        QString combined = QString::fromStdWString(allFilesTitle) + " (";
        for (const auto& f : filters) {
            combined += "*" + QString::fromStdWString(f.second) + " ";
        }
        out.entries << combined + ")";
    }
    for (const auto& f : filters) {
        out.entries << singleEntry(f);
    }
    if (!filters.empty()) {
        out.selected = singleEntry(filters.front());
    }
    return out;
}

std::wstring filter_extension(const FilterList& filters, const QString& filter)
{
    const QString wanted = filter.trimmed();
    for (const auto& f : filters) {
        if (singleEntry(f) == wanted) {
            return f.second;
        }
    }
    return {};
}

const QStringList& image_filters()
{
    static const QStringList filters = [] {
        QStringList list;
        for (const auto& t : imageTypes) {
            list << t.text;
        }
        list << "All Files (*)";
        return list;
    }();
    return filters;
}

int image_filter_index(const std::wstring& extension)
{
    for (std::size_t i = 0; i < imageTypes.size(); ++i) {
        if (extension == imageTypes[i].extension) {
            return static_cast<int>(i);
        }
    }
    return -1;
}

std::wstring image_filter_extension(const QString& filter)
{
    // A dialog that hides the filter details reports the filter by its name alone ("JPEG Files").
    for (const auto& t : imageTypes) {
        const QString text = t.text;
        if (filter == text || filter == text.left(text.indexOf(" ("))) {
            return t.extension;
        }
    }
    return L".bmp";
}

std::wstring replace_extension(const std::wstring& path, const std::wstring& extension)
{
    std::filesystem::path p(path);
    p.replace_extension(extension);
    return p.wstring();
}

} // namespace application
