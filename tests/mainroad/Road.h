#pragma once
// What the main-road tests share: the program as a separate process with a fresh user folder, the display's
// windows and pictures, and waiting on conditions.
#include "ScreenReading.h"
#include "X11Session.h"
#include "support/Polling.h"
#include "support/TempHome.h"

#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QProcess>
#include <QScreen>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace mainroad {

namespace fs = std::filesystem;

inline const std::string mainWindowTitle = "Vantrel 4.2";
// A slow two-core machine under load starts the program and its software OpenGL in seconds, not milliseconds; the
// sanitizer builds take several times that.
inline const std::chrono::milliseconds patience = std::chrono::seconds(60) * testsupport::slowdownFactor();

// Polls until the condition holds; the waiting is never the proof, the condition is.
inline bool waitFor(const std::function<bool()>& condition, std::chrono::milliseconds limit = patience)
{
    return testsupport::waitUntil(condition, limit, std::chrono::milliseconds(50),
                                  [] { QCoreApplication::processEvents(); });
}

inline std::string readText(const fs::path& file)
{
    std::ifstream in(file, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

inline QImage region(const QImage& image, const QRect& rect)
{
    return image.copy(rect);
}

inline QImage grab(WindowId window)
{
    return QGuiApplication::primaryScreen()->grabWindow(window).toImage().convertToFormat(QImage::Format_RGB32);
}

inline void saveScreenshot(const QImage& image, const char* name)
{
    const fs::path file = fs::path(VANTREL_SCREENSHOT_DIR) / (std::string("mainroad_") + name + ".png");
    image.save(QString::fromStdString(file.string()));
}

// Pixels that differ noticeably between two pictures of the same size.
inline long changedPixels(const QImage& a, const QImage& b)
{
    if (a.size() != b.size()) {
        return long(a.width()) * a.height();
    }
    long changed = 0;
    for (int y = 0; y < a.height(); ++y) {
        const auto* p = reinterpret_cast<const QRgb*>(a.constScanLine(y));
        const auto* q = reinterpret_cast<const QRgb*>(b.constScanLine(y));
        for (int x = 0; x < a.width(); ++x) {
            const int d = std::abs(qRed(p[x]) - qRed(q[x])) + std::abs(qGreen(p[x]) - qGreen(q[x])) +
                          std::abs(qBlue(p[x]) - qBlue(q[x]));
            changed += d > 24;
        }
    }
    return changed;
}

// How many distinct colours a picture has, counted up to a limit: a camera image has many, an empty view few.
inline int colourCount(const QImage& image, int limit = 64)
{
    std::vector<QRgb> seen;
    for (int y = 0; y < image.height(); y += 3) {
        const auto* p = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        for (int x = 0; x < image.width(); x += 3) {
            if (std::find(seen.begin(), seen.end(), p[x]) == seen.end()) {
                seen.push_back(p[x]);
                if (int(seen.size()) >= limit) {
                    return limit;
                }
            }
        }
    }
    return int(seen.size());
}

// The share of the picture that has its most common colour.
inline double plainShare(const QImage& image)
{
    std::map<QRgb, long> counts;
    for (int y = 0; y < image.height(); ++y) {
        const auto* p = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            ++counts[p[x]];
        }
    }
    long most = 0;
    for (const auto& [colour, count] : counts) {
        most = std::max(most, count);
    }
    return image.isNull() ? 0.0 : double(most) / (double(image.width()) * image.height());
}

// The user's pointer and keyboard, through the display's test extension. The tool gets none of the libraries a
// sanitizer build preloads into the tests: it is not built for them and would not start.
inline QString runXdotool(const QStringList& arguments, bool* ok = nullptr)
{
    QProcess tool;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.remove("LD_PRELOAD");
    tool.setProcessEnvironment(environment);
    tool.start("xdotool", arguments);
    const bool ended = tool.waitForFinished(30000) && tool.exitStatus() == QProcess::NormalExit;
    if (ok) {
        *ok = ended && tool.exitCode() == 0;
    }
    return QString::fromUtf8(tool.readAllStandardOutput());
}

// "mousemove --sync" waits for the pointer to leave the place it stands at, and when it stands at the target
// already (a second click at one place, or the last test's click there) that wait runs out only after 15 s: the
// sync is asked only of moves that move.
inline QStringList syncOnlyMoves(QStringList arguments)
{
    if (!arguments.contains("--sync")) {
        return arguments;
    }
    std::optional<QPoint> pointer;
    const QString location = runXdotool({"getmouselocation", "--shell"});
    const auto value = [&](const char* key) {
        const auto at = location.indexOf(QString(key) + "=");
        return at < 0 ? std::optional<int>() : location.mid(at + 2).section('\n', 0, 0).toInt();
    };
    if (const auto x = value("X"), y = value("Y"); x && y) {
        pointer = QPoint(*x, *y);
    }
    for (qsizetype i = 0; i + 3 < arguments.size(); ++i) {
        if (arguments[i] != "mousemove" || arguments[i + 1] != "--sync") {
            continue;
        }
        const QPoint target(arguments[i + 2].toInt(), arguments[i + 3].toInt());
        if (pointer == target) {
            arguments.removeAt(i + 1);
        }
        pointer = target;
    }
    return arguments;
}

inline bool xdotool(const QStringList& arguments)
{
    bool ok = false;
    runXdotool(syncOnlyMoves(arguments), &ok);
    return ok;
}

// A left click at a place of the window.
inline bool click(X11Session& x11, WindowId window, QPoint at)
{
    at += x11.geometry(window).topLeft();
    return xdotool({"mousemove", "--sync", QString::number(at.x()), QString::number(at.y()), "click", "1"});
}

// The program as a separate process; killed when the test ends without having closed it.
class Program {
public:
    explicit Program(const QProcessEnvironment& environment)
    {
        process_.setProcessEnvironment(environment);
        process_.setProgram(VANTREL_PROGRAM);
        process_.start();
        process_.waitForStarted(30000);
    }
    ~Program()
    {
        if (process_.state() != QProcess::NotRunning) {
            process_.kill();
            process_.waitForFinished(10000);
        }
    }
    Program(const Program&) = delete;
    Program& operator=(const Program&) = delete;

    qint64 pid() const { return process_.processId(); }
    bool running() const { return process_.state() != QProcess::NotRunning; }
    bool waitForExit(std::chrono::milliseconds limit = patience)
    {
        return waitFor([this] { return process_.state() == QProcess::NotRunning; }, limit);
    }
    int exitCode() const { return process_.exitStatus() == QProcess::NormalExit ? process_.exitCode() : -1; }
    std::string output()
    {
        stdout_ += process_.readAllStandardOutput().toStdString();
        return stdout_;
    }

private:
    QProcess process_;
    std::string stdout_;
};

// A fresh user folder and the program's environment; the road's cameras come from the test's own setup.
class Road : public ::testing::Test {
protected:
    void SetUp() override
    {
        environment_ = QProcessEnvironment::systemEnvironment();
        for (const char* name : {"XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_STATE_HOME"}) {
            environment_.insert(name, QString::fromStdString((home_.path() / name).string()));
        }
        fs::create_directories(userFolder());
        // The measurement scale bar sits in a corner of every live view; the roads that read the picture's area on
        // the screen start without it.
        std::ofstream(userFolder() / "measure-appearance.json")
            << R"({"parameters": {"ShowScaleBar": {"type": "BOOL", "value": false}}})";
    }

    fs::path userFolder() const { return home_.configDir() / "Vantrel 4"; }
    std::string log() const { return readText(userFolder() / "log.txt"); }

    WindowId waitForMainWindow(Program& program) { return waitForTopLevel(program, mainWindowTitle); }

    // Where the roads that read the screen put the main window and how large the user makes it (wide enough for the
    // whole ribbon).
    static QRect mainWindowPlace(QSize size) { return {QPoint(100, 60), size}; }
    // The main window once it stands at its place; 0 when none comes or it does not move there.
    WindowId placedMainWindow(Program& program, QSize size)
    {
        const WindowId window = waitForMainWindow(program);
        if (window == 0) {
            return 0;
        }
        x11_.moveResize(window, mainWindowPlace(size));
        return waitFor([&] { return x11_.geometry(window) == mainWindowPlace(size); }) ? window : 0;
    }

    // The first top-level window of the program with that title, 0 when none comes (or the program ends).
    WindowId waitForTopLevel(Program& program, const std::string& title)
    {
        WindowId window = 0;
        waitFor([&] {
            const auto found = x11_.topLevels(program.pid(), title);
            window = found.empty() ? 0 : found.front();
            return window != 0 || !program.running();
        });
        return window;
    }

    // The live view streams: a camera image (many colours) that keeps changing.
    bool waitForMovingImages(WindowId window, const char* screenshot)
    {
        QImage first;
        QImage last;
        const bool moving = waitFor([&] {
            const WindowId view = x11_.largestChild(window);
            if (view == 0) {
                return false;
            }
            last = grab(view);
            if (colourCount(last) < 16) {
                return false;
            }
            if (first.isNull() || first.size() != last.size()) {
                first = last;
                return false;
            }
            return changedPixels(first, last) > last.width() * last.height() / 100;
        });
        saveScreenshot(grab(window), screenshot);
        return moving;
    }

    // Clicks the text once it shows within that part of the window.
    bool clickText(WindowId window, const QString& text, const QRect& within)
    {
        std::optional<QPoint> at;
        if (!waitFor([&] { return (at = findText(region(grab(window), within), text)).has_value(); })) {
            saveScreenshot(grab(window), ("not_found_" + text.toStdString()).c_str());
            return false;
        }
        return click(x11_, window, within.topLeft() + *at);
    }

    testsupport::TempHome home_;
    QProcessEnvironment environment_;
    X11Session x11_;
};

} // namespace mainroad
