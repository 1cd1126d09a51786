/*
 * Lets UI tests run unattended: a timer answers modal message boxes while the call that opened
 * them still blocks, and a listener discards frames as they are queued. The fixture creates its
 * sink on the first stream start and reuses it until teardown. Changing cameras replaces the
 * grabber, and features() reads whichever one is current.
 */
#include "UiTestSupport.h"

#include "vyn/ImageBuffer.h"

#include <QApplication>
#include <QDir>
#include <QTest>

#include <gtest/gtest.h>

BoxCatcher::BoxCatcher()
{
    timer_.setInterval(20);
    QObject::connect(&timer_, &QTimer::timeout, [this] {
        // A box's exec() runs a nested event loop, so the timer still fires there; other modal
        // widgets fail the cast and stay open.
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
            texts << box->text();
            titles << box->windowTitle();
            parented.push_back(box->parentWidget() != nullptr);
            box->done(QMessageBox::Ok);
        }
    });
    timer_.start();
}

BoxCatcher::~BoxCatcher() = default;

void DrainingListener::framesQueued(vyn::QueueSink& sink)
{
    while (sink.popOutputBuffer(vyn::Error::ignoreError()))
        ;
}

void UiCameraTest::TearDown()
{
    if (grabber && grabber->isStreaming())
        grabber->streamStop(vyn::Error::ignoreError());
    sink.reset();
    OpenedCameraTest::TearDown();
}

void UiCameraTest::forEachVirtualCamera(const std::function<void(const vyn::DeviceInfo&)>& body)
{
    grabber.reset();
    std::vector<vyn::DeviceInfo> cameras;
    for (const auto& d : devices())
        if (d.getInterface().displayName() == "Virtual Cameras")
            cameras.push_back(d);
    ASSERT_GE(cameras.size(), 2u) << "the colour and the mono camera";
    for (const auto& camera : cameras) {
        grabber = std::make_shared<vyn::Grabber>();
        // A failed assertion returns from this function only; the calling test runs on.
        ASSERT_TRUE(grabber->deviceOpen(camera));
        body(camera);
        grabber.reset();
    }
}

void UiCameraTest::startStream(vyn::StreamSetupOption option)
{
    if (!sink)
        sink = vyn::QueueSink::create(listener);
    ASSERT_TRUE(grabber->streamSetup(sink, nullptr, option));
    ASSERT_TRUE(grabber->isStreaming());
}

void UiCameraTest::reopenWith(const std::string& deviceJson)
{
    grabber.reset();
    // The text lands inside the array's brackets, so {"a":1},{"b":2} gives two entries.
    configure(R"({"aravis": false, "devices": [)" + deviceJson + "]}");
    grabber = open();
    ASSERT_TRUE(grabber);
}

bool waitUntil(const std::function<bool()>& condition, int timeoutMs)
{
    return QTest::qWaitFor(condition, timeoutMs);
}

QString screenshotPath(const QString& name)
{
    const QString dir = QStringLiteral(VYN_UI_SCREENSHOT_DIR);
    QDir().mkpath(dir);
    return dir + QLatin1Char('/') + name;
}

int main(int argc, char** argv)
{
    // Qt removes its own options from argc and argv first, leaving the rest to GoogleTest.
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
