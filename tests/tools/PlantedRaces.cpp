// Data races planted where a suppression that names a library would hide them: in each case one variable is written
// by a function of ours that a library calls on its own thread (a Qt slot, a glib thread, an spdlog sink) and by
// one on the main thread, with nothing ordering the two writes. Under ThreadSanitizer, with tools/tsan.supp in force,
// every case must end in a data race report whose two accesses are racingWriteOnLibraryThread and
// racingWriteOnMainThread. The "handed-over" case passes data to the GUI thread through Qt's event queue with the
// hand-off marked, and must end without any report.
//   planted_races qt-slot | glib-thread | spdlog-sink | handed-over
#include "vyn/ThreadHandOff.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QThread>
#include <glib.h>
#include <spdlog/sinks/base_sink.h>
#include <spdlog/spdlog.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>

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
    if (which == "handed-over")
        return handedOverThroughQt(argc, argv);
    std::fprintf(stderr, "usage: %s qt-slot | glib-thread | spdlog-sink | handed-over\n", argv[0]);
    return 2;
}
