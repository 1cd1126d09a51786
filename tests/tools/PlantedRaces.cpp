// Faults planted where a suppression that names a library would hide them. Under ThreadSanitizer, with
// tools/tsan.supp and the options of tools/sanitize.sh in force, every case must end in the report it plants
// (tests/tools/PlantedRaceTest.cmake checks it):
// - races of ours reached from a library: one variable written by a function of ours that a library calls on its
//   own thread (a Qt slot, a glib thread, an spdlog sink) and by one on the main thread, with nothing ordering the
//   two writes; the report's two accesses are racingWriteOnLibraryThread and racingWriteOnMainThread;
// - a library's access to memory of ours: a frame that Qt copies, one that Mesa uploads, a picture whose pixels Qt
//   frees, each through the program's own code, while a thread of ours writes it; the report's accesses are
//   racingWriteOfOurs and the mark of the library's access (threadmarks/LibraryAccess.h) in racingLibraryAccess;
// - mutexes of ours misused in slots that Qt's event loop runs: an unlock of a mutex not held, an unlock by another
//   thread than the locker, a lock of a mutex another thread holds, the destruction of a locked mutex; the report's
//   first frame of ours is the slot.
// The "handed-over" case passes data to the GUI thread through Qt's event queue with the hand-off marked, and must
// end without any report.
//   planted_races qt-slot | glib-thread | spdlog-sink | qt-copy | gl-copy | qt-free | unlock-not-held |
//                 unlock-by-other-thread | lock-held-by-other-thread | destroy-locked | handed-over
#include "liveview_qt/QtGraphicsImage.h"
#include "orvix/glgraphics/glImage.h"
#include "vyn/ThreadHandOff.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QMetaObject>
#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QSurfaceFormat>
#include <QThread>
#include <QTimer>
#include <glib.h>
#include <spdlog/sinks/base_sink.h>
#include <spdlog/spdlog.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <pthread.h>
#include <string>
#include <thread>
#include <vector>

namespace {

// Read back at the end of each case, so that the compiler keeps both writes.
int racedOver = 0;
// Relaxed on both sides: it lets the main thread write second, and orders nothing for the sanitizer.
std::atomic<bool> libraryThreadWrote{false};

__attribute__((noinline)) void racingWriteOnLibraryThread()
{
    racedOver = 1;
    libraryThreadWrote.store(true, std::memory_order_relaxed);
}

__attribute__((noinline)) void racingWriteOnMainThread()
{
    while (!libraryThreadWrote.load(std::memory_order_relaxed))
        std::this_thread::yield();
    racedOver = 2;
}

void plantedSlot()
{
    racingWriteOnLibraryThread();
}

gpointer plantedGlibThread(gpointer)
{
    racingWriteOnLibraryThread();
    return nullptr;
}

struct PlantedSink : spdlog::sinks::base_sink<std::mutex> {
protected:
    void sink_it_(const spdlog::details::log_msg&) override { racingWriteOnLibraryThread(); }
    void flush_() override {}
};

int raceInQtSlot(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QThread thread;
    // Emitted on the new thread, so the slot runs there, called from inside Qt.
    QObject::connect(&thread, &QThread::started, &plantedSlot);
    thread.start();
    racingWriteOnMainThread();
    thread.quit();
    thread.wait();
    return racedOver == 2 ? 0 : 1;
}

int raceInGlibThread()
{
    GThread* thread = g_thread_new("planted", &plantedGlibThread, nullptr);
    racingWriteOnMainThread();
    g_thread_join(thread);
    return racedOver == 2 ? 0 : 1;
}

int raceInSpdlogSink()
{
    auto logger = std::make_shared<spdlog::logger>("planted", std::make_shared<PlantedSink>());
    std::thread thread([&] { logger->info("planted"); });
    racingWriteOnMainThread();
    thread.join();
    return racedOver == 2 ? 0 : 1;
}

// The library cases. One side goes first, the other waits for it through a relaxed flag, which orders nothing for
// the sanitizer.
std::atomic<bool> firstDone{false};

void takeTurn(bool first)
{
    if (first) {
        firstDone.store(true, std::memory_order_relaxed);
        return;
    }
    while (!firstDone.load(std::memory_order_relaxed))
        std::this_thread::yield();
}

__attribute__((noinline)) void racingWriteOfOurs(unsigned char* byte, bool first)
{
    if (!first)
        takeTurn(false);
    *byte = 2;
    if (first)
        takeTurn(true);
}

template <typename Access> __attribute__((noinline)) void racingLibraryAccess(Access access, bool first)
{
    if (!first)
        takeTurn(false);
    access();
    if (first)
        takeTurn(true);
}

// A 16 x 16 frame of four bytes a pixel.
constexpr int kSide = 16;
constexpr int kPitch = kSide * 4;

// Qt copies a frame of ours (as the QPainter back end takes one) on a thread of ours while the main thread writes it.
int libraryCopyInQt()
{
    std::vector<unsigned char> frame(kPitch * kSide, 1);
    std::thread copier([&] {
        racingLibraryAccess(
            [&] {
                app::QtView::QtGraphicsImage image(1, 1, orvix::RGB32, orvix::TX_TEXTURE);
                image.upload(frame.data(), kSide, kSide, kPitch, orvix::RGB32, 0);
            },
            true);
    });
    racingWriteOfOurs(&frame[kPitch * 8 + 4], false);
    copier.join();
    return 0;
}

// Mesa copies a frame of ours into a texture (the display's upload) while a thread of ours writes it.
int libraryCopyInGl(int argc, char** argv)
{
    QGuiApplication app(argc, argv);
    QSurfaceFormat format;
    format.setVersion(3, 3);
    format.setProfile(QSurfaceFormat::CoreProfile);
    QOffscreenSurface surface;
    surface.setFormat(format);
    surface.create();
    QOpenGLContext context;
    context.setFormat(format);
    if (!context.create() || !context.makeCurrent(&surface)) {
        std::fprintf(stderr, "no OpenGL context\n");
        return 3;
    }
    std::vector<unsigned char> frame(kPitch * kSide, 1);
    orvix::OpenGL::glImage image(kSide, kSide, orvix::RGB32, orvix::TX_TEXTURE);
    std::thread writer([&] { racingWriteOfOurs(&frame[kPitch * 8 + 4], false); });
    racingLibraryAccess([&] { image.upload(frame.data(), kSide, kSide, kPitch, orvix::RGB32, 0); }, true);
    writer.join();
    context.doneCurrent();
    return 0;
}

// Qt frees the pixels of a picture (the QPainter back end's image) on a thread of ours that a thread of ours wrote
// last, unordered with the free.
int libraryFreeInQt()
{
    auto image = std::make_unique<app::QtView::QtGraphicsImage>(kSide, kSide, orvix::RGB32, orvix::TX_TEXTURE);
    auto* pixels = const_cast<unsigned char*>(image->image().constBits());
    std::thread releaser([&] { racingLibraryAccess([&] { image.reset(); }, false); });
    racingWriteOfOurs(pixels + kPitch * 8 + 4, true);
    releaser.join();
    return 0;
}

// The mutex cases: each misuse runs in a slot that Qt's event loop calls, on the main thread or on a QThread.
void runInSlot(QObject* context, std::function<void()> slot)
{
    QTimer::singleShot(0, context, [slot = std::move(slot)] {
        slot();
        QCoreApplication::quit();
    });
}

__attribute__((noinline)) void unlockNotHeld()
{
    static std::mutex mutex;
    mutex.unlock();
}

std::mutex heldByMain;

__attribute__((noinline)) void unlockByOtherThread()
{
    heldByMain.unlock();
}

pthread_mutex_t madeAgain = PTHREAD_MUTEX_INITIALIZER;

__attribute__((noinline)) void lockHeldByOtherThread()
{
    pthread_mutex_lock(&madeAgain);
    pthread_mutex_unlock(&madeAgain);
}

__attribute__((noinline)) void destroyLocked()
{
    pthread_mutex_t mutex;
    pthread_mutex_init(&mutex, nullptr);
    pthread_mutex_lock(&mutex);
    pthread_mutex_destroy(&mutex);
    pthread_mutex_unlock(&mutex);
}

int misuseInSlot(int argc, char** argv, const std::string& which)
{
    QCoreApplication app(argc, argv);
    if (which == "unlock-not-held") {
        runInSlot(&app, unlockNotHeld);
    } else if (which == "destroy-locked") {
        runInSlot(&app, destroyLocked);
    } else {
        // Locked by the main thread, then misused in a slot of a QThread's.
        if (which == "unlock-by-other-thread") {
            heldByMain.lock();
        } else {
            // Made again while held: the mutex is free, but the sanitizer still knows the main thread for its holder.
            pthread_mutex_lock(&madeAgain);
            pthread_mutex_init(&madeAgain, nullptr);
        }
        // Left to the end of the program: the sanitizer sees neither Qt's wait for the thread's end nor the atomics
        // that keep the connection's slot alive, and would take its release for a race.
        auto* thread = new QThread;
        QObject::connect(thread, &QThread::started,
                         which == "unlock-by-other-thread" ? &unlockByOtherThread : &lockHeldByOtherThread);
        thread->start();
        thread->quit();
        thread->wait();
        return 0;
    }
    return app.exec();
}

// A worker thread fills a text and hands it to the GUI thread through a queued call; the GUI thread reads it there.
int handedOverThroughQt(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    std::string received;
    std::thread worker([&] {
        std::string text(64, 'x');
        QMetaObject::invokeMethod(&app, vyn::handedOver([&, text = std::move(text)] {
            received = text;
            QCoreApplication::quit();
        }),
                                  Qt::QueuedConnection);
    });
    const int status = app.exec();
    worker.join();
    return status == 0 && received.size() == 64 ? 0 : 1;
}

} // namespace

int main(int argc, char** argv)
{
    const std::string which = argc > 1 ? argv[1] : "";
    if (which == "qt-slot")
        return raceInQtSlot(argc, argv);
    if (which == "glib-thread")
        return raceInGlibThread();
    if (which == "spdlog-sink")
        return raceInSpdlogSink();
    if (which == "qt-copy")
        return libraryCopyInQt();
    if (which == "gl-copy")
        return libraryCopyInGl(argc, argv);
    if (which == "qt-free")
        return libraryFreeInQt();
    if (which == "unlock-not-held" || which == "unlock-by-other-thread" || which == "lock-held-by-other-thread" ||
        which == "destroy-locked")
        return misuseInSlot(argc, argv, which);
    if (which == "handed-over")
        return handedOverThroughQt(argc, argv);
    std::fprintf(stderr,
                 "usage: %s qt-slot | glib-thread | spdlog-sink | qt-copy | gl-copy | qt-free | unlock-not-held "
                 "| unlock-by-other-thread | lock-held-by-other-thread | destroy-locked | handed-over\n",
                 argv[0]);
    return 2;
}
