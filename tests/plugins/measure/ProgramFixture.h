#pragma once
// What the tests of the measurement plug-in in the running program share: the wait for a condition with the event
// loop running, a watchdog thread that pings the GUI thread, the main window's ribbon buttons and a user who
// answers the program's dialogs.
#include "qtview/QtMainView.h"
#include "qtview/QtMenuButton.h"
#include "support/Polling.h"
#include "vyn/ThreadHandOff.h"

#include <QApplication>
#include <QFileDialog>
#include <QFileInfo>
#include <QLineEdit>
#include <QMessageBox>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>

namespace measuretest {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// A sanitizer build runs everything several times slower.
inline int slowness()
{
    const char* factor = std::getenv("VANTREL_TEST_TIMEOUT_FACTOR");
    return factor && std::atoi(factor) > 0 ? std::atoi(factor) : 1;
}

inline bool waitFor(const std::function<bool()>& condition)
{
    return testsupport::waitUntil(condition, std::chrono::seconds(60 * slowness()), std::chrono::milliseconds(10),
                                  [] { QCoreApplication::processEvents(); });
}

// Pings the GUI thread from a thread of its own, one ping at a time, and keeps the longest wait for an answer. The
// pings that overlap a time the test holds the GUI thread itself (a load it starts there) are left out.
class Watchdog {
public:
    Watchdog()
        : thread_([this] {
              while (!stop_) {
                  // The GUI thread notes when it took the ping: a busy machine delays this thread's look at the
                  // answer, not the answer.
                  struct Ping {
                      std::atomic<bool> answered{false};
                      Clock::time_point at;
                  };
                  auto ping = std::make_shared<Ping>();
                  const auto holds = holds_.load();
                  const auto sent = Clock::now();
                  QMetaObject::invokeMethod(qApp, vyn::handedOver([ping] {
                                                ping->at = Clock::now();
                                                ping->answered = true;
                                            }),
                                            Qt::QueuedConnection);
                  while (!ping->answered && !stop_) {
                      std::this_thread::sleep_for(std::chrono::milliseconds(1));
                  }
                  if (ping->answered && holds == holds_.load() && holds % 2 == 0) {
                      std::lock_guard lock(mutex_);
                      longest_ = std::max(longest_, ping->at - sent);
                      step_ = std::max(step_, ping->at - sent);
                      ++pings_;
                  }
                  std::this_thread::sleep_for(std::chrono::milliseconds(20));
              }
          })
    {
    }
    ~Watchdog()
    {
        stop_ = true;
        thread_.join();
    }
    // The test holds the GUI thread from now until release.
    void hold() { ++holds_; }
    void release() { ++holds_; }
    double longestMs() const
    {
        std::lock_guard lock(mutex_);
        return std::chrono::duration<double, std::milli>(longest_).count();
    }
    // The longest wait since the last call, for one step of a scenario; the longest of all stays.
    double takeStepMs()
    {
        std::lock_guard lock(mutex_);
        const double ms = std::chrono::duration<double, std::milli>(step_).count();
        step_ = {};
        return ms;
    }
    int pings() const
    {
        std::lock_guard lock(mutex_);
        return pings_;
    }
    // A new watch from now: the longest wait and the pings counted so far are forgotten.
    void reset()
    {
        std::lock_guard lock(mutex_);
        longest_ = {};
        step_ = {};
        pings_ = 0;
    }

private:
    std::atomic<bool> stop_{false};
    std::atomic<std::uint64_t> holds_{0}; // odd while held
    mutable std::mutex mutex_;
    Clock::duration longest_{};
    Clock::duration step_{};
    int pings_ = 0;
    std::thread thread_;
};

inline app::QtMainView* mainWindow()
{
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (auto* v = qobject_cast<app::QtMainView*>(w); v && v->isVisible()) {
            return v;
        }
    }
    return nullptr;
}

inline app::QtMenuButton* ribbonButton(QWidget* window, const QString& text)
{
    for (auto* b : window->findChildren<app::QtMenuButton*>()) {
        if (b->text() == text) {
            return b;
        }
    }
    return nullptr;
}

// Answers the program's dialogs as a user would while it lives: each file dialog with the file named last, each box
// with OK, keeping the boxes' texts. It looks at what shows every 20 ms and takes the step that fits: the file's name
// typed into a file dialog's name field as a user types it, then, once the dialog says that file is the one chosen,
// OK. The dialog ignores selectFile while its name field has the focus, which the field has as soon as the dialog is
// active: on a loaded machine that came before the first look, and the dialog waited for a name for ever.
class User {
public:
    User()
    {
        QObject::connect(&timer_, &QTimer::timeout, [this] { answer(); });
        timer_.start(20);
    }
    // Picks the file through the ribbon's Load and its file dialog; returns once the dialog is gone.
    void load(QWidget* window, const fs::path& picked)
    {
        file = picked;
        ribbonButton(window, "Load")->click();
    }

    fs::path file;
    std::string boxes;

private:
    void answer()
    {
        for (QWidget* w : QApplication::topLevelWidgets()) {
            if (auto* dialog = qobject_cast<QFileDialog*>(w); dialog && dialog->isVisible()) {
                const QString wanted = QString::fromStdString(file.string());
                auto* name = dialog->findChild<QLineEdit*>("fileNameEdit");
                if (name && name->text() != wanted) {
                    name->setText(wanted);
                    continue;
                }
                const QStringList chosen = dialog->selectedFiles();
                // Queued: a dialog that refuses the file shows a box of its own from accept, which this timer
                // must be free to answer.
                if (chosen.size() == 1 && QFileInfo(chosen.front()) == QFileInfo(wanted))
                    QMetaObject::invokeMethod(dialog, "accept", Qt::QueuedConnection);
            } else if (auto* box = qobject_cast<QMessageBox*>(w); box && box->isVisible()) {
                boxes += box->text().toStdString() + "\n";
                box->done(QMessageBox::Ok);
            }
        }
    }

    QTimer timer_;
};

inline std::string slurp(const fs::path& file)
{
    std::ifstream in(file, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

} // namespace measuretest
