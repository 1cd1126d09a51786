// Fixtures of the dialog tests: an initialised camera library with chosen virtual cameras, a recorder that
// answers the modal message boxes the dialogs open, screenshots into the build folder, and the fake GigE camera.
#pragma once

#include "support/FakeGigECamera.h"

#include "vyn/DeviceEnum.h"
#include "vyn/DeviceInterface.h"
#include "vyn/Error.h"
#include "vyn/Grabber.h"
#include "vyn/Library.h"

#include <QApplication>
#include <QDir>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QWidget>

#include <gtest/gtest.h>
#include <vyncore.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

class DialogTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        static bool ok = vyn::initLibrary(vyn::InitLibraryConfig{});
        ASSERT_TRUE(ok);
    }
    void TearDown() override { vyn_test_configure_virtual_devices(nullptr); }

    static void configure(const std::string& json) { ASSERT_TRUE(vyn_test_configure_virtual_devices(json.c_str())); }

    // Waits for cond while the event loop runs; generous, since the library lists devices on its own threads.
    static bool waitFor(const std::function<bool()>& cond, int ms = 10000) { return QTest::qWaitFor(cond, ms); }

    // Saves the widget as build/tests/screenshots/<name>.png.
    static void screenshot(QWidget* w, const QString& name)
    {
        QDir().mkpath(QStringLiteral("screenshots"));
        w->grab().save(QStringLiteral("screenshots/%1.png").arg(name));
    }
};

// Answers every message box that comes up while it lives (Yes for questions unless told otherwise, else OK) and
// keeps their titles and texts.
class MessageBoxAnswerer {
public:
    struct Box {
        QString title, text;
        QMessageBox::Icon icon;
    };
    explicit MessageBoxAnswerer(QMessageBox::StandardButton answer = QMessageBox::Yes) : answer_(answer)
    {
        timer_.setInterval(20);
        QObject::connect(&timer_, &QTimer::timeout, [this] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (!box || box->property("answered").toBool())
                return;
            box->setProperty("answered", true);
            boxes.push_back({box->windowTitle(), box->text(), box->icon()});
            QAbstractButton* b = box->button(answer_);
            if (!b)
                b = box->button(QMessageBox::Ok);
            if (!b)
                b = box->buttons().value(0);
            QMetaObject::invokeMethod(b, "click", Qt::QueuedConnection);
        });
        timer_.start();
    }
    void setAnswer(QMessageBox::StandardButton answer) { answer_ = answer; }
    std::vector<Box> boxes;

private:
    QMessageBox::StandardButton answer_;
    QTimer timer_;
};

// The fake GigE camera listed by the library, and its interface map with the camera selected.
struct FakeGigE {
    testsupport::FakeGigECamera camera;
    vyn::DeviceInfo device;
    vyn::PropertyMap interfaceMap;

    bool find()
    {
        return camera.running() && vyn_test_configure_virtual_devices(R"({"aravis":true,"devices":[]})") &&
               QTest::qWaitFor(
                   [&] {
                       vyn::Error err;
                       for (const vyn::DeviceInfo& d : vyn::DeviceEnum::enumerateDevices(err)) {
                           vyn::DeviceInterface itf = d.getInterface(err);
                           if (itf.transportLayerType(err) != VYN_TLTYPE_GIGEVISION)
                               continue;
                           const auto all = itf.enumDevices(err);
                           const int64_t index = std::find(all.begin(), all.end(), d) - all.begin();
                           interfaceMap = itf.propertyMap(err);
                           device = d;
                           return index < int64_t(all.size()) && interfaceMap.setValue("DeviceSelector", index, err);
                       }
                       return false;
                   },
                   10000) &&
               // A camera process that has just started may miss the first requests on a busy machine.
               QTest::qWaitFor(
                   [&] {
                       vyn::Error err;
                       vyn::Grabber grabber(err);
                       return grabber.deviceOpen(device, err);
                   },
                   10000);
    }

    // Another connection of this program to the camera lets go of it, and the camera goes silent at once: that
    // connection's end waits out the transport's retries, and the camera's next open waits for it.
    void silenceAfterAConnection()
    {
        vyn::Error err(vyn::ErrorMode::Record);
        vyn::Grabber previous(err);
        EXPECT_TRUE(previous.deviceOpen(device, err)) << err.message();
        camera.freeze();
        previous.deviceClose(err);
    }
};
