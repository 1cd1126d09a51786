// The firmware update panel in the device-selection dialog, against the virtual cameras' simulated firmware
// features: every end state, the lock while an update runs, an update that never ends, and the model override; and
// its check of the fake GigE camera, which waits, the panel answering, for the camera's last connection to end.
#include "DialogTestSupport.h"

#include "dialogs/DeviceSelectionDialog.h"

#include "support/GuiWatch.h"
#include "support/TempHome.h"

#include "vyn/DeviceInterface.h"

#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QProgressBar>
#include <QSignalSpy>
#include <QThreadPool>
#include <QTreeWidget>

#include <cstdlib>
#include <fstream>
#include <iostream>

namespace {

class FirmwareTest : public DialogTest {
protected:
    // A dialog with firmware updates on a fresh virtual camera (each test its own serial: a finished update stays
    // on its device), current row on the camera.
    void open(const std::string& serial)
    {
        configure(R"({"devices":[{"model":"Cam F","serial":")" + serial + R"("}]})");
        dialog = std::make_unique<DeviceSelectionDialog>(nullptr, grabber,
                                                         std::function<bool(const vyn::DeviceInfo&)>{}, true);
        dialog->show();
        QTreeWidgetItem* row = dialog->deviceTree->topLevelItem(0)->child(0);
        dialog->deviceTree->setCurrentItem(row);
        box = dialog->firmwareUpdateBox;
        ASSERT_TRUE(box);
        // Built once the device was checked off the GUI thread.
        ASSERT_TRUE(waitFor([&] { return box->uploadButton != nullptr; }));
        box->setStallTimeout(2000);
    }
    std::string package(const std::string& name, const std::string& lines)
    {
        const std::string path = (dir.path() / name).string();
        std::ofstream(path) << "VYNFW 1\n" << lines;
        return path;
    }
    // Runs an upload of the package to its end; the message boxes are answered and kept.
    std::vector<MessageBoxAnswerer::Box> upload(const std::string& path)
    {
        box->fileEdit->setText(QString::fromStdString(path));
        EXPECT_TRUE(box->uploadButton->isEnabled());
        QSignalSpy states(box, &FirmwareUpdateBox::state_changed);
        MessageBoxAnswerer answers;
        QTest::mousePress(box->uploadButton, Qt::LeftButton);
        EXPECT_TRUE(waitFor([&] { return answers.boxes.size() >= 2; })) << "no end reported";
        sawLock = false;
        for (const auto& s : states)
            sawLock = sawLock || s.at(0).value<FirmwareUpdateState>() == FirmwareUpdateState::Running;
        return answers.boxes;
    }

    testsupport::TempDir dir;
    std::shared_ptr<vyn::Grabber> grabber = std::make_shared<vyn::Grabber>();
    std::unique_ptr<DeviceSelectionDialog> dialog;
    FirmwareUpdateBox* box = nullptr;
    bool sawLock = false;
};

} // namespace

TEST(FirmwareSelectorScan, EndsForEveryRangeAndStep)
{
    using V = std::vector<int64_t>;
    EXPECT_EQ(FirmwareUpdateBox::selectorScanValues(0, 3, 1), (V{0, 1, 2, 3}));
    EXPECT_EQ(FirmwareUpdateBox::selectorScanValues(1, 7, 3), (V{1, 4, 7}));
    EXPECT_EQ(FirmwareUpdateBox::selectorScanValues(0, 2, 0), (V{0, 1, 2})); // a failed increment read gives 0
    EXPECT_EQ(FirmwareUpdateBox::selectorScanValues(0, 2, -5), (V{0, 1, 2}));
    EXPECT_EQ(FirmwareUpdateBox::selectorScanValues(3, 2, 1), V{});
    EXPECT_EQ(FirmwareUpdateBox::selectorScanValues(INT64_MAX - 1, INT64_MAX, 1), (V{INT64_MAX - 1, INT64_MAX}));
    EXPECT_EQ(FirmwareUpdateBox::selectorScanValues(0, INT64_MAX, 1).size(), 4096u); // beyond 32 bits, bounded
}

TEST_F(FirmwareTest, EveryEndStateIsReportedAndUnlocksTheDialog)
{
    struct Case {
        const char *serial, *package, *title, *text;
    };
    for (const Case& c :
         {Case{"F1", "model=Cam F\noutcome=Success\n", "Firmware Update SUCCESS", "was successful"},
          Case{"F2", "model=Cam F\noutcome=ErrorWritingToDevice\n", "Firmware Update FAILED", "may be in an unusable"},
          Case{"F3", "model=Cam F\noutcome=Error\n", "Firmware Update FAILED", "may be in an unusable"},
          Case{"F4", "model=Cam F\noutcome=ErrorUnsupportedFirmwarePackage\n", "Firmware Update", "not supported by"},
          Case{"F5", "model=Other\noutcome=Success\n", "Firmware Update", "does not contain a firmware"},
          Case{"F6", "model=Cam F\noutcome=Silent\n", "Firmware Update FAILED", "may be in an unusable"}}) {
        SCOPED_TRACE(c.serial);
        open(c.serial);
        if (std::string(c.serial) == "F1")
            screenshot(dialog.get(), QStringLiteral("dialogs_firmware_idle"));
        const auto boxes = upload(package(std::string(c.serial) + ".fwpack", c.package));
        ASSERT_GE(boxes.size(), 2u);
        EXPECT_EQ(boxes[0].title, QStringLiteral("Confirm Firmware Update"));
        EXPECT_EQ(boxes[1].title, QString::fromLatin1(c.title));
        EXPECT_TRUE(boxes[1].text.contains(QString::fromLatin1(c.text))) << boxes[1].text.toStdString();
        EXPECT_TRUE(sawLock);
        EXPECT_TRUE(dialog->deviceTree->isEnabled());
        EXPECT_FALSE(box->isRunning());
        if (std::string(c.serial) == "F6") // the silent update ended by the stall time-out
            EXPECT_TRUE(box->statusLabel->text().contains(QStringLiteral("stopped reporting")));
        if (std::string(c.serial) == "F1") {
            EXPECT_EQ(box->progressBar->value(), 100);
            screenshot(dialog.get(), QStringLiteral("dialogs_firmware_done"));
            // Selected again, the device reports its finished update.
            dialog->onRefreshButton();
            ASSERT_TRUE(waitFor([&] { return box->messageLabel != nullptr; }));
            EXPECT_EQ(box->messageLabel->text(),
                      QStringLiteral("Firmware update SUCCESSFUL. Please reconnect the device."));
        } else {
            EXPECT_TRUE(box->fileEdit->isEnabled());
        }
        dialog.reset();
    }
}

TEST_F(FirmwareTest, WhileAnUpdateRunsTheDialogCannotBeClosedOrRefreshed)
{
    open("R1");
    box->fileEdit->setText(QString::fromStdString(package("slow.fwpack", "model=Cam F\noutcome=Silent\n")));
    box->setStallTimeout(60000);
    MessageBoxAnswerer answers;
    QTest::mousePress(box->uploadButton, Qt::LeftButton);
    ASSERT_TRUE(waitFor([&] { return !dialog->deviceTree->isEnabled(); }));
    EXPECT_FALSE(box->uploadButton->isEnabled());
    EXPECT_FALSE(box->fileEdit->isEnabled());
    dialog->reject();
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_EQ(dialog->result(), 0);
    screenshot(dialog.get(), QStringLiteral("dialogs_firmware_running"));
    box->setStallTimeout(100); // the device goes silent for good: the dialog gets free again
    QMetaObject::invokeMethod(box, [this] { box->setStallTimeout(100); });
    ASSERT_TRUE(waitFor([&] { return dialog->deviceTree->isEnabled(); }, 70000));
}

TEST_F(FirmwareTest, ADeviceThatAnotherGrabberHoldsIsOfferedForAnUpdateOnlyWithShiftHeld)
{
    configure(R"({"devices":[{"model":"Cam F","serial":"H1"}]})");
    vyn::Error err;
    vyn::Grabber holder;
    ASSERT_TRUE(holder.deviceOpen(vyn::DeviceEnum::enumerateDevices(err).front(), err));
    DeviceSelectionDialog d(nullptr, grabber, {}, true);
    d.deviceTree->setCurrentItem(d.deviceTree->topLevelItem(0)->child(0));
    ASSERT_TRUE(waitFor([&] { return d.firmwareUpdateBox->messageLabel != nullptr; }));
    EXPECT_EQ(d.firmwareUpdateBox->messageLabel->text(),
              QStringLiteral("The device is currently not accessible for firmware updates."));
    EXPECT_FALSE(d.firmwareUpdateBox->uploadButton);

    // With Shift held as the row becomes current the check is skipped: the panel is built from the interface's
    // features, the held device among them.
    // Through the shell's spawn rather than QProcess's fork, which a sanitizer's runtime refuses in a threaded
    // program, and without the sanitizer's preloaded runtime.
    struct ShiftHeld {
        bool down = std::system("env -u LD_PRELOAD xdotool keydown shift") == 0;
        ~ShiftHeld() { std::system("env -u LD_PRELOAD xdotool keyup shift"); }
    } shift;
    ASSERT_TRUE(shift.down) << "xdotool could not press Shift";
    ASSERT_TRUE(waitFor([] { return QGuiApplication::queryKeyboardModifiers().testFlag(Qt::ShiftModifier); }));
    DeviceSelectionDialog shifted(nullptr, grabber, {}, true);
    shifted.deviceTree->setCurrentItem(shifted.deviceTree->topLevelItem(0)->child(0));
    ASSERT_TRUE(shifted.firmwareUpdateBox->uploadButton) << "built at once, without the device's check";
    EXPECT_FALSE(shifted.firmwareUpdateBox->messageLabel);
}

TEST_F(FirmwareTest, PackagesAreCheckedAndACancelledModelOverrideIsClearedAtOnce)
{
    open("M1");
    // Only an existing ".fwpack" file that the interface accepts enables the upload.
    const std::string good = package("good.fwpack", "model=Cam F\nmodel=Cam G\n");
    box->fileEdit->setText(QString::fromStdString(good));
    EXPECT_TRUE(box->uploadButton->isEnabled());
    box->fileEdit->setText(QString::fromStdString(good).replace(QStringLiteral(".fwpack"), QStringLiteral(".FWPACK")));
    EXPECT_FALSE(box->uploadButton->isEnabled());
    const std::string bad = (dir.path() / "bad.fwpack").string();
    std::ofstream(bad) << "not a package\n";
    box->fileEdit->setText(QString::fromStdString(bad));
    EXPECT_FALSE(box->uploadButton->isEnabled()); // the interface would still hold the earlier file
    EXPECT_TRUE(box->statusLabel->text().contains(QStringLiteral("not usable")));

    // Shift on a disabled button does nothing.
    QTest::mousePress(box->uploadButton, Qt::LeftButton, Qt::ShiftModifier);
    EXPECT_EQ(box->findChild<QMenu*>(), nullptr);

    // Shift on the enabled button offers the package's models; a cancelled upload forgets the choice at once.
    box->fileEdit->setText(QString::fromStdString(good));
    QTest::mousePress(box->uploadButton, Qt::LeftButton, Qt::ShiftModifier);
    QMenu* menu = box->findChild<QMenu*>();
    ASSERT_TRUE(menu);
    ASSERT_EQ(menu->actions().size(), 2);
    EXPECT_EQ(menu->actions()[1]->text(), QStringLiteral("Cam G"));
    vyn::Error err;
    vyn::PropertyMap map = dialog->chosenDevice().isEmpty()
                               ? vyn::DeviceEnum::enumerateDevices(err).front().getInterface(err).propertyMap(err)
                               : vyn::PropertyMap();
    map.setValue("DeviceSelector", int64_t(0), err);
    MessageBoxAnswerer answers(QMessageBox::Cancel);
    menu->actions()[1]->trigger();
    ASSERT_TRUE(waitFor([&] { return !answers.boxes.empty(); }));
    EXPECT_TRUE(answers.boxes[0].text.contains(QStringLiteral("\"Cam G\"")));
    QCoreApplication::processEvents();
    EXPECT_EQ(map.getValueString("FirmwareUpdateModelOverride", err), "");
    EXPECT_TRUE(waitFor([&] { return box->findChild<QMenu*>() == nullptr; })); // the menu is not kept
    EXPECT_FALSE(box->isRunning());
}

// The panel built for a GigE camera as the dialog builds it, first for a camera nobody else had, then right after
// another connection of this program let go of the camera and the camera went silent: the check's open waits for
// that connection's end, which waits out the transport's retries. The panel says it checks and answers all along,
// and shows what the camera's interface offers once the camera answers again; a panel closed meanwhile hears
// nothing of its check.
TEST_F(DialogTest, TheFirmwareCheckWaitsForTheCamerasLastConnectionWhileThePanelAnswers)
{
    if (!testsupport::FakeGigECamera::available())
        GTEST_SKIP() << "arv-fake-gv-camera-0.8 is not installed";
    // The earlier tests' camera work has ended: it would hold the pool's threads, and their cameras' names.
    ASSERT_TRUE(dialogs::cameraPool().waitForDone(60000 * testsupport::slowdownFactor()));
    FakeGigE gige;
    ASSERT_TRUE(gige.find());
    ASSERT_TRUE(gige.camera.waitUntilReleased());
    const QString offered = QStringLiteral("The installed version of the GenTL Producer does not support");
    const auto checking = [](FirmwareUpdateBox& b) {
        return b.findChild<QLabel*>(QStringLiteral("CheckingLabel")) != nullptr;
    };
    const auto message = [](FirmwareUpdateBox& b) { return b.messageLabel ? b.messageLabel->text() : QString(); };
    auto box = std::make_unique<FirmwareUpdateBox>(QStringLiteral("Firmware Update"));
    box->resize(480, 200);
    box->show();
    box->setup(gige.device);
    ASSERT_TRUE(waitFor([&] { return box->messageLabel != nullptr; }, 60000 * testsupport::slowdownFactor()));
    EXPECT_TRUE(message(*box).startsWith(offered)) << message(*box).toStdString();
    EXPECT_FALSE(checking(*box));

    // Silent for a while, well within the transport's retries of that end (seconds): the check cannot end before.
    const auto silence = std::chrono::milliseconds(1500);
    ASSERT_TRUE(gige.camera.waitUntilReleased());
    gige.silenceAfterAConnection();
    {
        testsupport::GuiWatch watch(testsupport::guiPatience());
        watch.step("the firmware check while the camera's last connection ends");
        box->clearRows();
        box->setup(gige.device);
        const auto began = std::chrono::steady_clock::now();
        testsupport::Thaw thaw(gige.camera, silence);
        EXPECT_TRUE(checking(*box));
        const auto asked = watch.asked();
        ASSERT_TRUE(waitFor([&] { return watch.answeredSince(asked); }, 5000)) << "the panel stopped answering";
        EXPECT_FALSE(box->messageLabel);
        screenshot(box.get(), QStringLiteral("dialogs_firmware_checking"));
        ASSERT_TRUE(waitFor([&] { return box->messageLabel != nullptr; }, 60000 * testsupport::slowdownFactor()));
        const auto took = std::chrono::steady_clock::now() - began;
        std::cout << "checked after " << std::chrono::duration_cast<std::chrono::milliseconds>(took).count()
                  << " ms; longest wait for the panel "
                  << std::chrono::duration_cast<std::chrono::milliseconds>(watch.longest()).count() << " ms\n";
        EXPECT_TRUE(message(*box).startsWith(offered)) << message(*box).toStdString();
        EXPECT_FALSE(checking(*box));
        EXPECT_GE(took, silence) << "checked before the camera answered again";
        EXPECT_LT(watch.longest(), testsupport::guiPatience() / 2) << "the panel stopped answering";
        EXPECT_TRUE(watch.stalls().empty());
    }

    ASSERT_TRUE(gige.camera.waitUntilReleased());
    gige.silenceAfterAConnection();
    {
        testsupport::Thaw thaw(gige.camera, silence);
        box->clearRows();
        box->setup(gige.device);
        box.reset();
    }
    // The check ends with nobody to tell.
    EXPECT_TRUE(dialogs::cameraPool().waitForDone(60000 * testsupport::slowdownFactor()));
    QCoreApplication::processEvents();
    EXPECT_TRUE(gige.camera.waitUntilReleased());
}
