// The GenICam dock on Aravis's fake GigE Vision camera on 127.0.0.1, through Aravis's GenICam node map.
#include "DockTestSupport.h"

#include "support/FakeGigECamera.h"

#include "vyn/DeviceEnum.h"
#include "vyn/DeviceInterface.h"

#include <QTest>

using namespace vyn::ui;

TEST_F(DockTest, TheFakeGigECameraFillsTheTreeThroughItsNodeMap)
{
    if (!testsupport::FakeGigECamera::available())
        GTEST_SKIP() << "arv-fake-gv-camera-0.8 is not installed";
    grabber.reset();
    testsupport::FakeGigECamera fake;
    ASSERT_TRUE(fake.running());
    configure(R"({"aravis": true, "devices": []})");
    vyn::DeviceInfo camera;
    ASSERT_TRUE(waitUntil(
        [&] {
            for (const auto& d : devices())
                if (d.getInterface().transportLayerType(vyn::Error::ignoreError()) == 1) {
                    camera = d;
                    return true;
                }
            return false;
        },
        15000));
    grabber = std::make_shared<vyn::Grabber>();
    ASSERT_TRUE(grabber->deviceOpen(camera));

    QMainWindow window;
    auto dock = makeDock();
    ASSERT_TRUE(showDocked(window, *dock));

    dock->visibilityCombo->setCurrentIndex(2);
    const auto guru = shownFeatures(dock->proxy);
    EXPECT_TRUE(guru.count("Width"));
    EXPECT_TRUE(guru.count("ExposureTimeAbs"));
    EXPECT_TRUE(guru.count("DeviceVendorName"));
    EXPECT_FALSE(guru.count("AcquisitionStart"));
    dock->visibilityCombo->setCurrentIndex(0);
    const auto beginner = shownFeatures(dock->proxy);
    EXPECT_LE(beginner.size(), guru.size()); // the fake camera describes most features for beginners
    for (const auto& name : beginner)
        EXPECT_TRUE(guru.count(name)) << name;

    // Every kind the camera offers gets its control.
    std::set<int> kinds;
    std::function<void(const QModelIndex&)> walk = [&](const QModelIndex& parent) {
        for (int r = 0; r < dock->proxy.rowCount(parent); ++r) {
            const QModelIndex i = dock->proxy.index(r, 0, parent);
            kinds.insert(dock->proxy.nodeOf(i)->type);
            walk(i);
        }
    };
    dock->visibilityCombo->setCurrentIndex(2);
    walk(QModelIndex());
    for (int kind : {1, 2, 3, 5, 6, 7}) // the fake camera's description has no boolean feature
        EXPECT_TRUE(kinds.count(kind)) << kind;
    int rows = 0, missing = 0, failed = 0;
    countEditors(*dock, QModelIndex(), rows, missing, failed);
    EXPECT_EQ(missing, 0);
    EXPECT_EQ(failed, 0);

    dock->filterEdit->setText("^width$");
    EXPECT_EQ(shownFeatures(dock->proxy), std::set<std::string>{"Width"});
    dock->filterEdit->clear();
    screenshots(window, *dock, "genicam-dock-gige");
    window.removeDockWidget(dock.get());
    dock.reset();
    grabber.reset();
}
