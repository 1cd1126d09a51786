#include "program/qt_context.h"

#include "ImageUtil/image_descriptor.h"
#include "app/MainModel.h"
#include "app/MainViewController.h"
#include "application/ApplicationInfo.h"
#include "application_qt/FileDialogFilters.h"
#include "application_qt/Startup.h"
#include "dialogs/DeviceSelectionDialog.h"
#include "helper/Localization.h"
#include "helper/TextUtil.h"
#include "liveview_qt/QLiveViewPanel.h"
#include "liveview_qt/QtGraphicsContext.h"
#include "liveview_qt/QtGraphicsDriver.h"
#include "orvix/Graphics.h"
#include "orvix/glgraphics/Pixelbuffer.h"
#include "qtview/QTitleBar.h"
#include "qtview/QtMainView.h"
#include "views/QtLutView.h"
#include "views/QtParameterViewBase.h"
#include "vyn/Error.h"
#include "vyn/Grabber.h"
#include "vyn/Library.h"
#include "vyn_ui/GenICamPropertyDialog.h"
#include "vyn_ui/UiStyle.h"

#include <QAbstractSpinBox>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDesktopServices>
#include <QDialog>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QIcon>
#include <QInputDialog>
#include <QLineEdit>
#include <QProcess>
#include <QScreen>
#include <QSocketNotifier>
#include <QTextEdit>
#include <QTimer>
#include <QUrl>

#include <spdlog/spdlog.h>

#include <atomic>
#include <cerrno>
#include <clocale>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <sys/socket.h>
#include <unistd.h>

namespace application {
namespace {

std::wstring parentFolder(const QString& path)
{
    return QDir::toNativeSeparators(QFileInfo(path).absolutePath()).toStdWString();
}

// Where a file dialog opens. A start folder that does not exist (a fresh user's Documents or Pictures) would be
// taken for a file name: the dialog would open in its parent and propose the folder's name as the file. A save
// creates it; an open starts in the nearest folder that exists.
QString startFolder(const std::wstring& folder, bool create)
{
    std::filesystem::path path(folder);
    std::error_code error;
    if (create && !path.empty()) {
        std::filesystem::create_directories(path, error);
    }
    while (!path.empty() && !std::filesystem::is_directory(path, error) && path.has_relative_path()) {
        path = path.parent_path();
    }
    return QString::fromStdWString(path.wstring());
}

// SIGTERM, SIGINT and SIGHUP close the program as the window's close does (settings saved, exit code 0). The
// handler only writes a byte to a socket that the event loop watches; a second signal while the close runs ends
// the program at once, as the signal's default would.
int g_signalSockets[2] = {-1, -1};
std::atomic<int> g_signalsSeen{0};
constexpr int closingSignals[] = {SIGTERM, SIGINT, SIGHUP};

void onClosingSignal(int signal)
{
    if (g_signalsSeen.fetch_add(1) > 0) {
        ::signal(signal, SIG_DFL);
        ::raise(signal);
        return;
    }
    const int saved = errno;
    const char byte = static_cast<char>(signal);
    [[maybe_unused]] const auto written = ::write(g_signalSockets[0], &byte, 1);
    errno = saved;
}

class ClosingSignals {
public:
    explicit ClosingSignals(std::function<void(int)> close)
    {
        if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, g_signalSockets) != 0) {
            spdlog::error("Signals close the program without saving: no socket pair ({})", std::strerror(errno));
            return;
        }
        g_signalsSeen = 0;
        notifier_ = std::make_unique<QSocketNotifier>(g_signalSockets[1], QSocketNotifier::Read);
        QObject::connect(notifier_.get(), &QSocketNotifier::activated, [close = std::move(close)] {
            char byte = 0;
            if (::read(g_signalSockets[1], &byte, 1) == 1) {
                close(byte);
            }
        });
        struct sigaction action {};
        action.sa_handler = onClosingSignal;
        sigemptyset(&action.sa_mask);
        action.sa_flags = SA_RESTART;
        for (std::size_t i = 0; i < std::size(closingSignals); ++i) {
            ::sigaction(closingSignals[i], &action, &previous_[i]);
        }
    }
    ~ClosingSignals()
    {
        if (!notifier_) {
            return;
        }
        for (std::size_t i = 0; i < std::size(closingSignals); ++i) {
            ::sigaction(closingSignals[i], &previous_[i], nullptr);
        }
        notifier_.reset();
        ::close(g_signalSockets[0]);
        ::close(g_signalSockets[1]);
        g_signalSockets[0] = g_signalSockets[1] = -1;
    }
    ClosingSignals(const ClosingSignals&) = delete;
    ClosingSignals& operator=(const ClosingSignals&) = delete;

private:
    std::unique_ptr<QSocketNotifier> notifier_;
    struct sigaction previous_[std::size(closingSignals)]{};
};

} // namespace

bool init_camera_library()
{
    vyn::InitLibraryConfig config;
    config.defaultErrorBehavior = 1;
    config.logLevel = 2;
    config.internalLogLevel = 0;
    config.logTargets = 1;
    const bool ok = vyn::initLibrary(config);
    if (!ok) {
        // Every later camera call fails then; say why once instead of leaving only the symptoms.
        spdlog::error("init_camera_library() failed: {}", vyn::Error::followLibraryBehavior().message());
    }
    return ok;
}

qt_context::qt_context() = default;
qt_context::~qt_context() = default;

void qt_context::releaseWindowObjects()
{
    // The controller first: it holds the window and the model and may still use both while it goes.
    controller_.reset();
    mainWindow_.reset();
    model_.reset();
    pixmaps_.clear();
}

void qt_context::set_application_name(const std::string& name)
{
    applicationName_ = name;
}

void qt_context::run(int argc, char** argv)
{
    set_default_surface_format();
    set_high_dpi_policy();
    const application_info info = get_application_info();

    QApplication qtApp(argc, argv);
    // Whichever way run ends, the window objects go while the QApplication still exists.
    struct Release {
        qt_context& context;
        ~Release() { context.releaseWindowObjects(); }
    } release{*this};
    // Qt takes the user's locale for the C library; numbers in files and texts must not follow it.
    std::setlocale(LC_NUMERIC, "C");

    QApplication::setWindowIcon(QIcon(get_pixmap(helper::toWide(info.short_name + ".png"))));
    QCoreApplication::setOrganizationName(QString::fromStdString(info.company_name));
    QCoreApplication::setOrganizationDomain(QString::fromStdString(info.web_url));
    QCoreApplication::setApplicationName(QString::fromStdString(applicationName_));
    QCoreApplication::setApplicationVersion(get_build_version());

    const QScreen* screen = QGuiApplication::primaryScreen();
    scaleX_ = scaleY_ = screen != nullptr ? static_cast<float>(screen->devicePixelRatio()) : 1.0f;

    load_style_sheet();
    init_camera_library();

    const app::WindowSettings settings = app::MainViewController::readWindowSettings();
    Localization::loadLanguage(settings.language);

    model_ = std::make_shared<app::MainModel>();
    // A stored size beyond the screens crashes the OpenGL rasterizer, and a position beyond them puts the title bar
    // out of reach: both are fitted to the screens as they are now.
    std::vector<QRect> areas;
    if (QScreen* primary = QGuiApplication::primaryScreen()) {
        areas.push_back(primary->availableGeometry());
    }
    for (QScreen* s : QGuiApplication::screens()) {
        if (s != QGuiApplication::primaryScreen()) {
            areas.push_back(s->availableGeometry());
        }
    }
    const QRect placed = fit_to_screens(
        QRect(settings.left, settings.top, settings.right - settings.left, settings.bottom - settings.top), areas);
    const int left = placed.x();
    const int top = placed.y();
    const int width = placed.width();
    const int height = placed.height();
    app::WindowSettings fitted = settings;
    fitted.left = left;
    fitted.top = top;
    fitted.right = left + width;
    fitted.bottom = top + height;
    // The GenICam tree shares the window's dark look; its dock is made by the window on request, through the
    // factory the window cannot make itself (the tree builds on the window).
    app::QtView::applyDarkTreeStyle();
    mainWindow_ = std::make_shared<app::QtMainView>(left, top, width, height);
    mainWindow_->setGenICamViewFactory([](vyn::PropCategory root, vyn::Grabber* grabber,
                                          app::GenICamStreamRestart restart, QWidget* parent) {
        vyn::ui::PropertyTreeWidgetBase<QDockWidget>::Settings settings;
        settings.showRootCategory = false;
        settings.showInfoBox = true;
        settings.showFilterControls = true;
        settings.visibilityLevel = 0;
        settings.streamRestartHandler = std::move(restart);
        auto* dock = new app::QtView::GenICamPropertyDialog(std::move(root), grabber, std::move(settings), parent);
        return app::MadeDock<app::IGenICamPropertyView>{
            std::shared_ptr<app::IGenICamPropertyView>(dock, [](app::IGenICamPropertyView*) {}), dock, dock};
    });
    mainWindow_->setLutViewFactory([](QWidget* parent) {
        auto* dock = new app::QtView::QtLutView(parent);
        return app::MadeDock<app::ILutView>{std::shared_ptr<app::ILutView>(dock, [](app::ILutView*) {}), dock, dock};
    });
    mainWindow_->setFilterSettingsViewFactory([](QWidget* parent) {
        auto* dock = new app::QtFilterSettingsView(parent);
        return app::MadeDock<app::IParameterView>{
            std::shared_ptr<app::IParameterView>(dock, [](app::IParameterView*) {}), dock, dock};
    });
    std::shared_ptr<app::IMainView> view(mainWindow_, static_cast<app::IMainView*>(mainWindow_.get()));
    controller_.reset();
    controller_ = std::make_unique<app::MainViewController>(view, model_, fitted);
    // The dialog's subsystem builds on the controller's, so the program hands it to the controller.
    controller_->setDeviceChooser([window = mainWindow_.get()](std::function<bool(const vyn::DeviceInfo&)> filter) {
        auto grabber = std::make_shared<vyn::Grabber>();
        DeviceSelectionDialog dialog(window, grabber, std::move(filter), false);
        dialog.setWindowFlags(dialog.windowFlags() | Qt::Dialog);
        dialog.setWindowModality(Qt::ApplicationModal);
        dialog.show();
        QTimer::singleShot(0, &dialog, [&dialog] {
            dialog.raise();
            dialog.activateWindow();
            dialog.setFocus(Qt::ActiveWindowFocusReason);
        });
        return dialog.exec() == QDialog::Accepted ? grabber : nullptr;
    });

    qtApp.installEventFilter(mainWindow_.get());
    app::QtView::QTitleBar* titleBar = mainWindow_->titleBar();
    // Without its own title bar the window keeps the system frame, so it can still be moved and closed.
    if (titleBar != nullptr) {
        make_window_frameless(mainWindow_.get(), settings.maximized);
    }
    if (settings.maximized) {
        mainWindow_->showMaximized();
    } else {
        mainWindow_->show();
    }
    if (titleBar != nullptr) {
        set_frameless_hit_areas(mainWindow_.get(), titleBar->interactiveRects());
    }
    if (!settings.maximized) {
        // Placed once more when the loop runs, since the window system may have moved the window on showing it.
        // The position is the stored one as it stands: the window reports its moves in the same coordinates, so a
        // correction here would move it further at every start.
        QTimer::singleShot(0, mainWindow_.get(), [w = mainWindow_.get(), left, top, width, height] {
            w->setGeometry(left, top, width, height);
        });
    }

    if (const std::string problem = user_data_problem(); !problem.empty()) {
        QTimer::singleShot(0, mainWindow_.get(), [w = mainWindow_.get(), problem] {
            w->showMessageBox(
                L"Error", L"Nothing will be saved: your settings folder cannot be written.\n" + helper::toWide(problem),
                nullptr, {});
        });
    }
    const ClosingSignals closeOnSignal([this](int signal) {
        spdlog::info("Signal {} received: closing", signal);
        if (controller_) {
            controller_->setQuietClose(true);
        }
        // Open boxes and dialogs run event loops of their own, which would hold the program after the window.
        for (QWidget* w : QApplication::topLevelWidgets()) {
            if (auto* dialog = qobject_cast<QDialog*>(w); dialog != nullptr && dialog->isVisible()) {
                dialog->reject();
            }
        }
        QTimer::singleShot(0, mainWindow_.get(), [w = mainWindow_.get()] { w->close(); });
    });
    const int result = QApplication::exec();
    if (result == -1) {
        spdlog::info("Changed language; restart application: path = {}",
                     QCoreApplication::applicationFilePath().toStdString());
        // The new process must find the devices free: release them before it starts.
        releaseWindowObjects();
        restart(argc, argv);
    }
}

void qt_context::shutdown()
{
    // run released the window objects already; this covers a context whose run never ended normally.
    controller_.reset();
}

std::pair<float, float> qt_context::get_screen_scale()
{
    return {scaleX_, scaleY_};
}

std::shared_ptr<orvix::OpenGL::Pixelbuffer> qt_context::create_pixel_buffer(int width, int height, int pitch,
                                                                            orvix::PixelFormat format)
{
    return std::make_shared<orvix::OpenGL::Pixelbuffer>(width, height, pitch, format, 0u, false);
}

std::shared_ptr<orvix::Graphics> qt_context::create_graphics(const kelpix::image_descriptor& frame)
{
    const bool swap = frame.format == orvix::RGB24 || frame.format == orvix::RGB64;
    // Each graphics object paints with a painter of its own: recorded frames are drawn on camera threads
    // while the GUI thread may draw a snapshot at the same time.
    auto context = app::QtView::QtGraphicsContext::createForPixmap(nullptr, frame.data, static_cast<int>(frame.width),
                                                                   static_cast<int>(frame.height),
                                                                   static_cast<int>(frame.stride), frame.format, swap);
    auto driver = std::make_shared<app::QtView::QtGraphicsDriver>(
        context->painter(), QRect(0, 0, static_cast<int>(frame.width), static_cast<int>(frame.height)), swap);
    driver->holdPainterOwner(context);
    return std::make_shared<orvix::Graphics>(driver, context);
}

bool qt_context::showFileDialog(bool save, const std::wstring& caption, const std::wstring& allFilesTitle,
                                const std::vector<std::pair<std::wstring, std::wstring>>& filters, std::wstring& file,
                                std::wstring& folder)
{
    const FileFilters names = make_file_filters(allFilesTitle, filters);
    QFileDialog dialog(mainWindow_.get(), QString::fromStdWString(caption));
    dialog.setDirectory(startFolder(folder, save));
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setNameFilters(names.entries);
    if (!names.selected.isEmpty()) {
        dialog.selectNameFilter(names.selected);
    }
    dialog.setAcceptMode(save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    dialog.setFileMode(save ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) {
        return false;
    }
    QString chosen = dialog.selectedFiles().front();
    if (chosen.isEmpty()) {
        return false;
    }
    if (save && QFileInfo(chosen).suffix().isEmpty()) {
        chosen += QString::fromStdWString(filter_extension(filters, dialog.selectedNameFilter()));
    }
    file = QDir::toNativeSeparators(chosen).toStdWString();
    folder = parentFolder(chosen);
    return true;
}

bool qt_context::show_open_file_dialog(const std::wstring& caption, const std::wstring& allFilesTitle,
                                       std::vector<std::pair<std::wstring, std::wstring>> filters, std::wstring& file,
                                       std::wstring& folder)
{
    return showFileDialog(false, caption, allFilesTitle, filters, file, folder);
}

bool qt_context::show_save_file_dialog(const std::wstring& caption, const std::wstring& allFilesTitle,
                                       std::vector<std::pair<std::wstring, std::wstring>> filters, std::wstring& file,
                                       std::wstring& folder)
{
    return showFileDialog(true, caption, allFilesTitle, filters, file, folder);
}

bool qt_context::show_save_image_dialog(const std::wstring& caption, std::wstring& file, std::wstring& folder,
                                        std::wstring& extension)
{
    QFileDialog dialog(mainWindow_.get(), QString::fromStdWString(caption));
    // Options first: hiding the filter details rebuilds the filter list and would drop the preselection.
    dialog.setOptions(QFileDialog::HideNameFilterDetails | QFileDialog::DontUseCustomDirectoryIcons);
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setDirectory(startFolder(folder, true));
    dialog.setNameFilters(image_filters());
    if (const int index = image_filter_index(extension); index >= 0) {
        dialog.selectNameFilter(image_filters().at(index));
    }
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) {
        return false;
    }
    const std::wstring chosenExtension = image_filter_extension(dialog.selectedNameFilter());
    const std::wstring result =
        replace_extension(QDir::toNativeSeparators(dialog.selectedFiles().front()).toStdWString(), chosenExtension);
    extension = chosenExtension;
    folder = std::filesystem::path(result).parent_path().wstring();
    file = result;
    return true;
}

bool qt_context::show_directory_dialog(const std::wstring& startFolder, std::wstring& chosenFolder)
{
    chosenFolder = QFileDialog::getExistingDirectory(nullptr, "Open Directory", QString::fromStdWString(startFolder),
                                                     QFileDialog::ShowDirsOnly | QFileDialog::DontUseNativeDialog)
                       .toStdWString();
    return !chosenFolder.empty();
}

bool qt_context::show_input_dialog(std::wstring title, std::wstring label, std::wstring& value)
{
    bool ok = false;
    const QString text = QInputDialog::getText(nullptr, QString::fromStdWString(title), QString::fromStdWString(label),
                                               QLineEdit::Normal, QString::fromStdWString(value), &ok);
    if (!ok || text.isEmpty()) {
        return false;
    }
    value = text.toStdWString();
    return true;
}

bool qt_context::open_file(const std::wstring& path)
{
    return QDesktopServices::openUrl(QUrl::fromLocalFile(QString::fromStdWString(path)));
}

void qt_context::exit(int code)
{
    QCoreApplication::exit(code);
}

void qt_context::restart(int argc, char** argv)
{
    // The first argument that Qt left is handed on as an argument, not as the program name.
    QStringList arguments;
    if (argc > 1 && argv[1] != nullptr) {
        arguments << QString::fromLocal8Bit(argv[1]);
    }
    if (!QProcess::startDetached(QCoreApplication::applicationFilePath(), arguments)) {
        spdlog::error("qt_context::restart() failed: cannot start {}",
                      QCoreApplication::applicationFilePath().toStdString());
    }
}

bool qt_context::is_text_input_focused()
{
    const QWidget* w = QApplication::focusWidget();
    return w != nullptr && w->isEnabled() &&
           (qobject_cast<const QLineEdit*>(w) || qobject_cast<const QTextEdit*>(w) ||
            qobject_cast<const QAbstractSpinBox*>(w) || qobject_cast<const QComboBox*>(w) ||
            qobject_cast<const QCheckBox*>(w));
}

bool qt_context::is_live_view_focused()
{
    const QWidget* w = QApplication::focusWidget();
    return w != nullptr && w->isEnabled() && qobject_cast<const app::QLiveViewPanel*>(w->parentWidget()) != nullptr;
}

QPixmap qt_context::get_pixmap(const std::wstring& name)
{
    if (const auto it = pixmaps_.find(name); it != pixmaps_.end()) {
        return it->second;
    }
    const std::filesystem::path path = std::filesystem::path(get_program_directory()) / "data" / name;
    std::error_code ec;
    if (!std::filesystem::exists(path, ec)) {
        spdlog::warn("file does not exist: {}", path.string());
    }
    QPixmap pixmap(QString::fromStdWString(path.wstring()));
    pixmaps_.emplace(name, pixmap);
    return pixmap;
}

} // namespace application
