#include "application_qt/Startup.h"

#include "helper/FileUtil.h"
#include "helper/KnownFolders.h"

#include <QApplication>
#include <QGuiApplication>
#include <QSurfaceFormat>
#include <QVariant>
#include <QWidget>
#include <QWindow>

#include <algorithm>
#include <filesystem>

Q_DECLARE_METATYPE(std::vector<QRect>)

namespace application {
namespace {

constexpr const char* hitAreasProperty = "vantrelHitAreas";

} // namespace

void set_default_surface_format()
{
    QSurfaceFormat format;
    format.setVersion(3, 3);
    format.setSwapInterval(1);
    QSurfaceFormat::setDefaultFormat(format);
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
}

void set_high_dpi_policy()
{
    QGuiApplication::setHighDpiScaleFactorRoundingPolicy(Qt::HighDpiScaleFactorRoundingPolicy::PassThrough);
}

void load_style_sheet()
{
    const std::filesystem::path folder(helper::getResourceDirectory());
    const std::filesystem::path file = folder / "dark-theme.txt";
    std::error_code ec;
    if (!std::filesystem::exists(file, ec)) {
        return;
    }
    std::string sheet = helper::readFile(file.wstring());
    // Images are named by absolute paths so that the look does not depend on the working folder.
    const std::string replacement = std::filesystem::absolute(folder, ec).generic_string();
    const std::string token = "_DATA_PATH_";
    for (std::size_t pos = sheet.find(token); pos != std::string::npos;
         pos = sheet.find(token, pos + replacement.size())) {
        sheet.replace(pos, token.size(), replacement);
    }
    qApp->setStyleSheet(QString::fromStdString(sheet));
}

void make_window_frameless(QWidget* window, bool maximized)
{
    if (window->winId() == 0) {
        qWarning("Can't make the window frameless: failed to acquire the window handle.");
        return;
    }
    window->setWindowFlag(Qt::FramelessWindowHint, true);
    if (maximized) {
        window->setWindowState(window->windowState() | Qt::WindowMaximized);
    }
}

void set_frameless_hit_areas(QWidget* window, std::vector<QRect> rects)
{
    if (window == nullptr) {
        return;
    }
    window->setProperty(hitAreasProperty, QVariant::fromValue(std::move(rects)));
}

std::vector<QRect> frameless_hit_areas(const QWidget* window)
{
    if (window == nullptr) {
        return {};
    }
    return window->property(hitAreasProperty).value<std::vector<QRect>>();
}

bool start_frameless_move(QWidget* window, QPoint pos)
{
    for (const QRect& r : frameless_hit_areas(window)) {
        if (r.contains(pos)) {
            return false;
        }
    }
    QWindow* handle = window->window()->windowHandle();
    return handle != nullptr && handle->startSystemMove();
}

QRect fit_to_screens(QRect stored, const std::vector<QRect>& areas)
{
    if (areas.empty()) {
        return stored;
    }
    // The middle of the title bar's first rows: where the user grabs the window to move it.
    const auto titlePoint = [](const QRect& r) { return QPoint(r.x() + r.width() / 2, r.y() + 8); };
    const QRect* area = nullptr;
    for (const QRect& a : areas) {
        if (a.contains(titlePoint(stored))) {
            area = &a;
            break;
        }
    }
    const bool reachable = area != nullptr;
    if (!reachable) {
        area = &areas.front();
    }
    QRect fitted(stored.topLeft(),
                 QSize(std::clamp(stored.width(), 1, area->width()), std::clamp(stored.height(), 1, area->height())));
    if (!reachable || !area->contains(titlePoint(fitted))) {
        fitted.moveTo(std::clamp(fitted.x(), area->left(), area->right() + 1 - fitted.width()),
                      std::clamp(fitted.y(), area->top(), area->bottom() + 1 - fitted.height()));
    }
    return fitted;
}

} // namespace application
