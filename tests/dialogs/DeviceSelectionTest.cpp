// The device-selection dialog against the library's virtual cameras and the fake GigE camera: rows, panels, OK,
// the system report, refreshes, the kernel-driver panel's advice, and a large camera read and opened off the GUI
// thread, with OK, Cancel and a failure meanwhile.
#include "DialogTestSupport.h"
#include "support/ActiveWindow.h"

#include "dialogs/DeviceSelectionDialog.h"
#include "dialogs/IPConfigGroupBox.h"
#include "dialogs/SwitchDriverGroupBox.h"
#include "vyn/ThreadHandOff.h"

#include "support/FakeGigECamera.h"
#include "support/GenICamDescriptions.h"
#include "support/GuiWatch.h"
#include "support/Polling.h"
#include "support/TempHome.h"
#include "support/TestAdapters.h"

#include <QClipboard>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QNetworkInterface>
#include <QScrollArea>
#include <QTextEdit>
#include <QThreadPool>
#include <QTreeWidget>

#include <algorithm>
#include <condition_variable>
#include <mutex>

namespace {

const char* kTwoCameras = R"({"devices":[{"model":"Cam <A> & Co","serial":"A1","user_id":"desk<1>"},
                                          {"model":"Cam B","serial":"B1","color":false}]})";

// label -> value of the text rows of a panel.
std::map<QString, QString> rows(FormGroupBox* panel)
{
    std::map<QString, QString> out;
    QFormLayout* form = panel->formLayout;
    for (int r = 0; r < form->rowCount(); ++r) {
        auto* label = form->itemAt(r, QFormLayout::LabelRole);
        auto* field = form->itemAt(r, QFormLayout::FieldRole);
        if (label && field)
            if (auto* edit = qobject_cast<QLineEdit*>(field->widget()))
                out[qobject_cast<QLabel*>(label->widget())->text()] = edit->text();
    }
    return out;
}

QWidget* firstField(FormGroupBox* panel)
{
    QLayoutItem* item = panel->formLayout->itemAt(0, QFormLayout::FieldRole);
    return item ? item->widget() : nullptr;
}

QTreeWidgetItem* findRow(QTreeWidget* tree, const QString& interfaceName, const QString& serial = {})
{
    for (int i = 0; i < tree->topLevelItemCount(); ++i) {
        QTreeWidgetItem* top = tree->topLevelItem(i);
        if (top->text(0) != interfaceName)
            continue;
        if (serial.isEmpty())
            return top;
        for (int c = 0; c < top->childCount(); ++c)
            if (top->child(c)->text(1) == serial)
                return top->child(c);
    }
    return nullptr;
}

// The MTU of this computer's network interface whose address and mask hold the address; -1 when none does.
// The fake camera serving a description with an enumeration of 100 000 entries: seconds to read and to open.
std::unique_ptr<testsupport::FakeGigECamera> hugeEnumerationCamera(const testsupport::TempDir& dir)
{
    return std::make_unique<testsupport::FakeGigECamera>(
        testsupport::writeDescription(dir.path(), "huge.xml", testsupport::hugeEnumerationDescription(100000)));
}

// How long a read or an open of that camera may take: a minute, more under the sanitizers, whose slowdown a loaded
// machine multiplies (the read, the end of its connection and the open each parse or free the description).
int hugeCameraMs()
{
    return 60000 * testsupport::slowdownFactor();
}

// Counts the events of one type that reach the object.
class EventCounter : public QObject {
public:
    EventCounter(QObject* target, QEvent::Type type, int& count) : type_(type), count_(count)
    {
        target->installEventFilter(this);
    }
    bool eventFilter(QObject*, QEvent* event) override
    {
        // Before the receiver's own take-over: an event posted from a library thread is marked as handed over.
        vyn::takeOver(event);
        if (event->type() == type_)
            ++count_;
        return false;
    }

private:
    QEvent::Type type_;
    int& count_;
};

// Keeps every thread of the dialogs' camera pool busy until released: work started meanwhile waits for its turn.
class PoolHold {
public:
    PoolHold()
    {
        QThreadPool* pool = &DeviceSelectionDialog::cameraPool();
        for (int i = 0; i < pool->maxThreadCount(); ++i)
            // Marked: Qt's pool hands the work over in ways a ThreadSanitizer build does not see.
            pool->start(vyn::handedOver([this] {
                std::unique_lock lock(mutex_);
                ++holding_;
                cv_.notify_all();
                cv_.wait(lock, [this] { return released_; });
                --holding_;
                cv_.notify_all();
            }));
        std::unique_lock lock(mutex_);
        cv_.wait(lock, [&] { return holding_ == pool->maxThreadCount(); });
    }
    ~PoolHold()
    {
        release();
        std::unique_lock lock(mutex_);
        cv_.wait(lock, [this] { return holding_ == 0; });
    }
    void release()
    {
        std::lock_guard lock(mutex_);
        released_ = true;
        cv_.notify_all();
    }

private:
    std::mutex mutex_;
    std::condition_variable cv_;
    int holding_ = 0;
    bool released_ = false;
};

int hostMtuReaching(const QHostAddress& address)
{
    for (const QNetworkInterface& itf : QNetworkInterface::allInterfaces())
        for (const QNetworkAddressEntry& entry : itf.addressEntries())
            if (entry.ip().protocol() == QAbstractSocket::IPv4Protocol &&
                address.isInSubnet(entry.ip(), entry.prefixLength()))
                return itf.maximumTransmissionUnit();
    return -1;
}

} // namespace

TEST_F(DialogTest, ListsVirtualCamerasWithTheirPanelsAndOpensTheChosenOne)
{
    configure(kTwoCameras);
    auto grabber = std::make_shared<vyn::Grabber>();
    DeviceSelectionDialog dialog(nullptr, grabber, {}, false);
    dialog.show();
    QTreeWidget* tree = dialog.deviceTree;
    ASSERT_EQ(tree->topLevelItemCount(), 1);
    QTreeWidgetItem* itf = tree->topLevelItem(0);
    EXPECT_EQ(itf->text(0), QStringLiteral("Virtual Cameras"));
    ASSERT_EQ(itf->childCount(), 2);
    QTreeWidgetItem* a = itf->child(0);
    EXPECT_EQ(a->text(0), QStringLiteral("Cam <A> & Co"));
    EXPECT_EQ(a->text(1), QStringLiteral("A1"));
    EXPECT_EQ(a->text(3), QStringLiteral("desk<1>"));
    EXPECT_FALSE(a->icon(0).isNull());
    EXPECT_FALSE(dialog.okButton->isEnabled()); // nothing chosen yet

    tree->setCurrentItem(itf);
    EXPECT_FALSE(dialog.okButton->isEnabled());
    EXPECT_TRUE(dialog.interfaceInfoBox->isVisible());
    EXPECT_FALSE(dialog.deviceInfoBox->isVisible());
    auto itfRows = rows(dialog.interfaceInfoBox);
    EXPECT_EQ(itfRows[QStringLiteral("Interface Name")], QStringLiteral("Virtual Cameras"));
    EXPECT_EQ(itfRows[QStringLiteral("Driver Name")], QStringLiteral("vyncore Virtual Transport"));

    tree->setCurrentItem(a);
    EXPECT_TRUE(dialog.okButton->isEnabled());
    EXPECT_TRUE(dialog.deviceInfoBox->isVisible());
    EXPECT_FALSE(dialog.ipConfigBox->isVisible());
    auto devRows = rows(dialog.deviceInfoBox);
    EXPECT_EQ(devRows[QStringLiteral("Model Name")], QStringLiteral("Cam <A> & Co"));
    EXPECT_EQ(devRows[QStringLiteral("Vendor Name")], QStringLiteral("Vantrel"));
    EXPECT_EQ(devRows[QStringLiteral("Serial Number")], QStringLiteral("A1"));
    EXPECT_EQ(devRows[QStringLiteral("Device User ID")], QStringLiteral("desk<1>"));
    EXPECT_EQ(devRows.count(QStringLiteral("Device IP Address")), 0u);
    // The label columns of the panels line up.
    const int w1 = dialog.deviceInfoBox->formLayout->itemAt(0, QFormLayout::LabelRole)->widget()->minimumWidth();
    const int w2 = dialog.interfaceInfoBox->formLayout->itemAt(0, QFormLayout::LabelRole)->widget()->minimumWidth();
    EXPECT_EQ(w1, w2);
    QTest::qWait(50);
    screenshot(&dialog, QStringLiteral("dialogs_selection_virtual"));

    // The open runs off the GUI thread; the dialog is accepted once it is done.
    QTest::mousePress(dialog.okButton, Qt::LeftButton);
    EXPECT_TRUE(waitFor([&] { return dialog.result() == QDialog::Accepted; }, 20000));
    EXPECT_TRUE(grabber->isDeviceOpen());
    EXPECT_EQ(dialog.chosenDevice().serial(), "A1");
}

TEST_F(DialogTest, DevicesTheFilterRejectsAreNotListedAndDoubleClickNeedsAnUsableRow)
{
    configure(kTwoCameras);
    auto grabber = std::make_shared<vyn::Grabber>();
    DeviceSelectionDialog all(
        nullptr, grabber, [](const vyn::DeviceInfo&) { return false; }, false);
    ASSERT_EQ(all.deviceTree->topLevelItemCount(), 1);
    EXPECT_EQ(all.deviceTree->topLevelItem(0)->text(0), QStringLiteral("All available devices are already open."));
    EXPECT_FALSE(all.deviceTree->topLevelItem(0)->flags() & Qt::ItemIsEnabled);

    DeviceSelectionDialog some(
        nullptr, grabber, [](const vyn::DeviceInfo& d) { return d.serial() == "B1"; }, false);
    ASSERT_EQ(some.deviceTree->topLevelItemCount(), 1);
    ASSERT_EQ(some.deviceTree->topLevelItem(0)->childCount(), 1);
    QTreeWidgetItem* itf = some.deviceTree->topLevelItem(0);
    some.deviceTree->setCurrentItem(itf);
    emit some.deviceTree->itemDoubleClicked(itf, 0); // an interface row: nothing happens
    EXPECT_EQ(some.result(), 0);
    EXPECT_FALSE(grabber->isDeviceOpen());

    // Without a grabber the dialog only shows the devices: no OK button.
    DeviceSelectionDialog browse(nullptr, nullptr, {}, false);
    EXPECT_EQ(browse.okButton, nullptr);
}

TEST_F(DialogTest, SystemReportEscapesDeviceTextsAndCopiesThem)
{
    configure(kTwoCameras);
    const QString html = DeviceSelectionDialog::systemInfoText();
    EXPECT_TRUE(html.startsWith(QStringLiteral("<pre>Application:\n   Vantrel 4.2.0: 4.2.0_test\n\n")));
    EXPECT_TRUE(html.contains(QStringLiteral("Detected Interfaces/Devices:\n    Virtual Cameras\n")));
    EXPECT_TRUE(html.contains(QStringLiteral("        Cam &lt;A&gt; &amp; Co (A1, 1.0)\n")));
    EXPECT_TRUE(html.endsWith(QStringLiteral("</pre>")));

    DeviceSelectionDialog dialog(nullptr, nullptr, {}, false);
    std::unique_ptr<QDialog> window(dialog.createSystemInfoWindow());
    window->show();
    auto* text = window->findChild<QTextEdit*>(QStringLiteral("systemInfoText"));
    ASSERT_TRUE(text);
    EXPECT_TRUE(text->toPlainText().contains(QStringLiteral("        Cam <A> & Co (A1, 1.0)")));
    // An image reference in a device text would be resolved through loadResource: it loads nothing.
    EXPECT_FALSE(
        text->loadResource(QTextDocument::ImageResource, QUrl(QStringLiteral("file:///etc/hostname"))).isValid());
    auto* copy = window->findChild<QPushButton*>(QStringLiteral("copyButton"));
    QTest::mouseClick(copy, Qt::LeftButton);
    EXPECT_EQ(copy->text(), QStringLiteral("Copied!"));
    EXPECT_TRUE(QGuiApplication::clipboard()->text().contains(QStringLiteral("Cam <A> & Co (A1, 1.0)")));
    EXPECT_FALSE(text->textCursor().hasSelection());
    QTest::qWait(50);
    screenshot(window.get(), QStringLiteral("dialogs_system_info"));
    EXPECT_TRUE(waitFor([&] { return copy->text() == QStringLiteral("Copy to Clipboard"); }, 5000));
}

TEST_F(DialogTest, DeviceListChangesAreGatheredAndKeepThePanelsOfTheCurrentRow)
{
    configure(kTwoCameras);
    auto grabber = std::make_shared<vyn::Grabber>();
    DeviceSelectionDialog dialog(nullptr, grabber, {}, false);
    dialog.setRefreshDelay(100);
    QTreeWidgetItem* b = findRow(dialog.deviceTree, QStringLiteral("Virtual Cameras"), QStringLiteral("B1"));
    ASSERT_TRUE(b);
    dialog.deviceTree->setCurrentItem(b);
    QPointer<QWidget> field = firstField(dialog.deviceInfoBox);
    ASSERT_TRUE(field);

    configure(R"({"devices":[{"model":"Cam A","serial":"A1"},{"model":"Cam B","serial":"B1"},
                             {"model":"Cam C","serial":"C1"}]})");
    for (int i = 0; i < 3; ++i)
        QCoreApplication::postEvent(&dialog, new QEvent(QEvent::Type(DeviceSelectionDialog::deviceListChangedEvent)));
    ASSERT_TRUE(waitFor([&] { return dialog.deviceTree->topLevelItem(0)->childCount() == 3; }));
    ASSERT_TRUE(dialog.deviceTree->currentItem());
    EXPECT_EQ(dialog.deviceTree->currentItem()->text(1), QStringLiteral("B1"));
    EXPECT_TRUE(dialog.okButton->isEnabled());
    QCoreApplication::processEvents();
    EXPECT_EQ(firstField(dialog.deviceInfoBox), field.data()); // not rebuilt under the user's hands

    // Refresh by hand rebuilds everything; a vanished device leaves no row current.
    configure(R"({"devices":[{"model":"Cam A","serial":"A1"}]})");
    dialog.onRefreshButton();
    EXPECT_EQ(dialog.deviceTree->currentItem(), nullptr);
    EXPECT_FALSE(dialog.okButton->isEnabled());
    EXPECT_FALSE(dialog.deviceInfoBox->isVisible());
}

TEST_F(DialogTest, TheLibrarysListChangesReachALiveDialogAndNeverADestroyedOne)
{
    configure(kTwoCameras);
    auto grabber = std::make_shared<vyn::Grabber>();
    // Its registration may still be running on the library's thread while it goes.
    auto gone =
        std::make_unique<DeviceSelectionDialog>(nullptr, grabber, std::function<bool(const vyn::DeviceInfo&)>{}, false);
    DeviceSelectionDialog dialog(nullptr, grabber, {}, false);
    dialog.setRefreshDelay(50);
    gone.reset();
    configure(R"({"devices":[{"model":"Cam A","serial":"A1"},{"model":"Cam B","serial":"B1"},
                             {"model":"Cam C","serial":"C1"}]})");
    EXPECT_TRUE(waitFor([&] { return dialog.deviceTree->topLevelItem(0)->childCount() == 3; }));

    // F5 refreshes at once.
    configure(R"({"devices":[{"model":"Cam A","serial":"A1"}]})");
    dialog.show();
    ASSERT_TRUE(testsupport::activate(&dialog));
    QTest::keyClick(&dialog, Qt::Key_F5);
    EXPECT_EQ(dialog.deviceTree->topLevelItem(0)->childCount(), 1);
}

TEST_F(DialogTest, FollowsTheFakeGigECameraComingAndGoing)
{
    if (!testsupport::FakeGigECamera::available())
        GTEST_SKIP() << "arv-fake-gv-camera-0.8 is not installed";
    configure(R"({"aravis":true,"devices":[{"model":"Cam A","serial":"A1"}]})");
    auto grabber = std::make_shared<vyn::Grabber>();
    DeviceSelectionDialog dialog(nullptr, grabber, {}, false);
    dialog.show();

    auto camera = std::make_unique<testsupport::FakeGigECamera>();
    ASSERT_TRUE(camera->running());
    ASSERT_TRUE(waitFor(
        [&] { return findRow(dialog.deviceTree, QStringLiteral("GigE Vision"), QStringLiteral("GV01")); }, 20000));
    QTreeWidgetItem* gv = findRow(dialog.deviceTree, QStringLiteral("GigE Vision"), QStringLiteral("GV01"));
    EXPECT_EQ(gv->text(2), QStringLiteral("127.0.0.1"));
    // The MTU of the host's interface that reaches the camera, as Qt reads it, on the interface's row too.
    const int mtu = hostMtuReaching(QHostAddress(QStringLiteral("127.0.0.1")));
    ASSERT_GT(mtu, 0);
    dialog.deviceTree->setCurrentItem(findRow(dialog.deviceTree, QStringLiteral("GigE Vision")));
    EXPECT_EQ(rows(dialog.interfaceInfoBox)[QStringLiteral("Maximum Transmission Unit")], QString::number(mtu));
    dialog.deviceTree->setCurrentItem(gv);
    auto devRows = rows(dialog.deviceInfoBox);
    // Read from the camera's bootstrap registers without opening it (the fake camera holds no mask or gateway).
    EXPECT_EQ(devRows[QStringLiteral("Device IP Address")], QStringLiteral("127.0.0.1/0"));
    EXPECT_EQ(devRows[QStringLiteral("Device Gateway")], QStringLiteral("0.0.0.0"));
    EXPECT_EQ(devRows[QStringLiteral("Device MAC Address")], QStringLiteral("00:00:00:00:00:00"));
    EXPECT_EQ(rows(dialog.interfaceInfoBox)[QStringLiteral("Maximum Transmission Unit")], QString::number(mtu));
    EXPECT_TRUE(dialog.ipConfigBox->isVisible());
    // Reachable on loopback: the persistent form, once the camera was read off the GUI thread.
    EXPECT_TRUE(waitFor([&] { return dialog.ipConfigBox->persistentIPEnableBox != nullptr; }, 20000));
    EXPECT_TRUE(dialog.okButton->isEnabled());
    QTest::qWait(50);
    screenshot(&dialog, QStringLiteral("dialogs_selection_gige"));

    camera->stop();
    EXPECT_TRUE(waitFor(
        [&] { return !findRow(dialog.deviceTree, QStringLiteral("GigE Vision"), QStringLiteral("GV01")); }, 30000));
    EXPECT_FALSE(dialog.okButton->isEnabled());
}

// A camera whose description cannot be evaluated is refused when the dialog first opens it for its IP panel: the
// panel tells the library's reason alone, which names the camera (no guess that it is already open), and OK stays
// off.
TEST_F(DialogTest, AGigECameraWhoseDescriptionCannotBeEvaluatedIsRefusedWithTheReason)
{
    if (!testsupport::FakeGigECamera::available())
        GTEST_SKIP() << "arv-fake-gv-camera-0.8 is not installed";
    testsupport::TempDir dir;
    testsupport::FakeGigECamera camera(
        testsupport::writeDescription(dir.path(), "cycle.xml", testsupport::valueCycleDescription()));
    ASSERT_TRUE(camera.running());
    configure(R"({"aravis":true,"devices":[]})");
    auto grabber = std::make_shared<vyn::Grabber>();
    DeviceSelectionDialog dialog(nullptr, grabber, {}, false);
    dialog.show();
    ASSERT_TRUE(waitFor(
        [&] { return findRow(dialog.deviceTree, QStringLiteral("GigE Vision"), QStringLiteral("GV01")); }, 20000));
    dialog.deviceTree->setCurrentItem(
        findRow(dialog.deviceTree, QStringLiteral("GigE Vision"), QStringLiteral("GV01")));
    QStringList warnings;
    waitFor(
        [&] {
            warnings.clear();
            for (QFrame* frame : dialog.ipConfigBox->findChildren<QFrame*>(QStringLiteral("WarningFrame")))
                for (QLabel* label : frame->findChildren<QLabel*>())
                    if (!label->text().isEmpty())
                        warnings << label->text();
            return !warnings.empty();
        },
        20000);
    ASSERT_EQ(warnings.size(), 1) << warnings.join(QStringLiteral(" | ")).toStdString();
    const QString warning = warnings.front();
    EXPECT_TRUE(warning.startsWith(QStringLiteral("Cannot open 'Aravis-Fake-GV01'"))) << warning.toStdString();
    EXPECT_FALSE(warning.contains(QStringLiteral("Unable to access device"))) << warning.toStdString();
    EXPECT_TRUE(warning.contains(QStringLiteral("Gain -> GainLink -> Gain")) ||
                warning.contains(QStringLiteral("GainLink -> Gain -> GainLink")))
        << warning.toStdString();
    EXPECT_FALSE(dialog.okButton->isEnabled());
    EXPECT_FALSE(grabber->isDeviceOpen());
    QTest::qWait(50);
    screenshot(&dialog, QStringLiteral("dialogs_selection_gige_refused"));
}

// A camera of a large description (an enumeration of 100 000 entries): its row's panel reads it off the GUI thread
// and says so, OK pressed meanwhile opens it once it is read, the dialog answering all along; and an open given up
// with Cancel leaves the dialog at once and the camera free for the next open.
TEST_F(DialogTest, ALargeCameraIsReadAndOpenedWhileTheDialogAnswersAndACancelFreesIt)
{
    if (!testsupport::FakeGigECamera::available())
        GTEST_SKIP() << "arv-fake-gv-camera-0.8 is not installed";
    testsupport::TempDir dir;
    auto camera = hugeEnumerationCamera(dir);
    ASSERT_TRUE(camera->running());
    configure(R"({"aravis":true,"devices":[]})");
    const auto gv01 = [](DeviceSelectionDialog& d) {
        return findRow(d.deviceTree, QStringLiteral("GigE Vision"), QStringLiteral("GV01"));
    };
    const auto readingText = [](DeviceSelectionDialog& d) {
        auto* label = d.ipConfigBox->findChild<QLabel*>(QStringLiteral("ReadingLabel"));
        return label && d.ipConfigBox->isVisible() ? label->text() : QString();
    };
    {
        auto grabber = std::make_shared<vyn::Grabber>();
        DeviceSelectionDialog dialog(nullptr, grabber, {}, false);
        dialog.show();
        ASSERT_TRUE(waitFor([&] { return gv01(dialog) != nullptr; }, 20000));
        testsupport::GuiWatch watch;
        dialog.deviceTree->setCurrentItem(gv01(dialog));
        EXPECT_EQ(readingText(dialog), QStringLiteral("Reading the camera's description and settings..."));
        EXPECT_FALSE(dialog.ipConfigBox->persistentIPEnableBox);
        QTest::qWait(50);
        screenshot(&dialog, QStringLiteral("dialogs_selection_large_reading"));
        ASSERT_TRUE(dialog.okButton->isEnabled()) << "OK must take a click while the camera is read";
        // A failed open tells it in a message box: answered, it fails the test with its text.
        MessageBoxAnswerer answerer;
        QTest::mousePress(dialog.okButton, Qt::LeftButton);
        EXPECT_TRUE(dialog.statusLabel->isVisible());
        EXPECT_TRUE(dialog.statusLabel->text().startsWith(QStringLiteral("Opening the camera once")) ||
                    dialog.statusLabel->text().startsWith(QStringLiteral("Opening Fake (GV01)")))
            << dialog.statusLabel->text().toStdString();
        // The panel's read closed the camera just before: its connection may still be ending meanwhile.
        ASSERT_TRUE(
            waitFor([&] { return dialog.result() == QDialog::Accepted || !answerer.boxes.empty(); }, hugeCameraMs()));
        ASSERT_TRUE(answerer.boxes.empty()) << answerer.boxes.front().text.toStdString();
        EXPECT_TRUE(grabber->isDeviceOpen());
        EXPECT_EQ(dialog.chosenDevice().serial(), "GV01");
        // Half the watch's patience: a second, more under the sanitizers.
        EXPECT_LT(watch.longest(), testsupport::guiPatience() / 2) << "the dialog stopped answering";
        EXPECT_TRUE(watch.stalls().empty());
        grabber->deviceClose();
    }

    auto grabber = std::make_shared<vyn::Grabber>();
    auto dialog = std::make_unique<DeviceSelectionDialog>(nullptr, grabber, nullptr, false);
    dialog->show();
    ASSERT_TRUE(waitFor([&] { return gv01(*dialog) != nullptr; }, 20000));
    dialog->deviceTree->setCurrentItem(gv01(*dialog));
    ASSERT_TRUE(waitFor([&] { return dialog->ipConfigBox->persistentIPEnableBox != nullptr; }, hugeCameraMs()));
    QTest::mousePress(dialog->okButton, Qt::LeftButton);
    ASSERT_TRUE(dialog->statusLabel->text().startsWith(QStringLiteral("Opening Fake (GV01)")))
        << dialog->statusLabel->text().toStdString();
    EXPECT_FALSE(dialog->okButton->isEnabled());
    QTest::qWait(50);
    screenshot(dialog.get(), QStringLiteral("dialogs_selection_large_opening"));
    dialog->reject();
    EXPECT_EQ(dialog->result(), QDialog::Rejected);
    EXPECT_FALSE(dialog->isVisible()) << "Cancel waits for the open";
    // The caller lets go of its grabber as the program does: the open still ends, and closes the camera.
    dialog.reset();
    std::weak_ptr<vyn::Grabber> left = grabber;
    grabber.reset();
    EXPECT_TRUE(waitFor([&] { return left.expired(); }, hugeCameraMs())) << "the abandoned open never ends";
    vyn::Grabber next;
    vyn::Error err(vyn::ErrorMode::Record);
    std::vector<vyn::DeviceInfo> devices = vyn::DeviceEnum::enumerateDevices(err);
    const auto it = std::find_if(devices.begin(), devices.end(), [](auto& d) { return d.serial() == "GV01"; });
    ASSERT_NE(it, devices.end());
    EXPECT_TRUE(next.deviceOpen(*it, err)) << err.message();
}

// A camera asked for again while the dialog still reads it (its row left and chosen again) is read once, not twice
// at once: the second connection would be refused ("already open") and the panel would say so.
TEST_F(DialogTest, ACameraChosenAgainWhileItIsReadIsReadOnceAndOpens)
{
    if (!testsupport::FakeGigECamera::available())
        GTEST_SKIP() << "arv-fake-gv-camera-0.8 is not installed";
    testsupport::TempDir dir;
    auto camera = hugeEnumerationCamera(dir);
    ASSERT_TRUE(camera->running());
    configure(R"({"aravis":true,"devices":[]})");
    auto grabber = std::make_shared<vyn::Grabber>();
    DeviceSelectionDialog dialog(nullptr, grabber, {}, false);
    dialog.show();
    const auto gv01 = [&] { return findRow(dialog.deviceTree, QStringLiteral("GigE Vision"), QStringLiteral("GV01")); };
    ASSERT_TRUE(waitFor([&] { return gv01() != nullptr; }, 20000));
    dialog.deviceTree->setCurrentItem(gv01());
    dialog.deviceTree->setCurrentItem(findRow(dialog.deviceTree, QStringLiteral("GigE Vision")));
    dialog.deviceTree->setCurrentItem(gv01());
    const auto warnings = [&] {
        QStringList texts;
        for (QFrame* frame : dialog.ipConfigBox->findChildren<QFrame*>(QStringLiteral("WarningFrame")))
            for (QLabel* label : frame->findChildren<QLabel*>())
                if (!label->text().isEmpty())
                    texts << label->text();
        return texts.join(QStringLiteral(" | "));
    };
    ASSERT_TRUE(
        waitFor([&] { return dialog.ipConfigBox->persistentIPEnableBox || !warnings().isEmpty(); }, hugeCameraMs()));
    EXPECT_TRUE(dialog.ipConfigBox->persistentIPEnableBox) << warnings().toStdString();
    ASSERT_TRUE(dialog.okButton->isEnabled());
    MessageBoxAnswerer answerer;
    QTest::mousePress(dialog.okButton, Qt::LeftButton);
    ASSERT_TRUE(
        waitFor([&] { return dialog.result() == QDialog::Accepted || !answerer.boxes.empty(); }, hugeCameraMs()));
    ASSERT_TRUE(answerer.boxes.empty()) << answerer.boxes.front().text.toStdString();
    EXPECT_TRUE(grabber->isDeviceOpen());
    grabber->deviceClose();
}

// Device-list changes that come while OK's open runs are followed once it ends: a failed open leaves the dialog
// with the devices there are now.
TEST_F(DialogTest, DeviceListChangesDuringAnOpenAreFollowedOnceItFails)
{
    configure(R"({"devices":[{"model":"Cam F","serial":"F2","fail":"open"}]})");
    auto grabber = std::make_shared<vyn::Grabber>();
    DeviceSelectionDialog dialog(nullptr, grabber, {}, false);
    dialog.setRefreshDelay(50);
    dialog.show();
    dialog.deviceTree->setCurrentItem(findRow(dialog.deviceTree, QStringLiteral("Virtual Cameras"), "F2"));
    ASSERT_TRUE(dialog.okButton->isEnabled());
    int listChanges = 0;
    EventCounter counter(&dialog, QEvent::Type(DeviceSelectionDialog::deviceListChangedEvent), listChanges);

    // The open waits for a pool thread until the change has reached the dialog.
    PoolHold hold;
    MessageBoxAnswerer answerer;
    QTest::mousePress(dialog.okButton, Qt::LeftButton);
    ASSERT_FALSE(dialog.deviceTree->isEnabled()) << "the open runs";
    configure(R"({"devices":[{"model":"Cam F","serial":"F2","fail":"open"},{"model":"Cam C","serial":"C1"}]})");
    ASSERT_TRUE(waitFor([&] { return listChanges > 0; })) << "the library told of the new camera";
    hold.release();
    ASSERT_TRUE(waitFor([&] { return !answerer.boxes.empty(); }, 20000));
    EXPECT_EQ(answerer.boxes.front().title, QStringLiteral("Open Device"));
    EXPECT_TRUE(waitFor(
        [&] { return findRow(dialog.deviceTree, QStringLiteral("Virtual Cameras"), QStringLiteral("C1")) != nullptr; }))
        << "the change that came during the open was dropped";
    EXPECT_TRUE(dialog.deviceTree->isEnabled());
}

// A camera that the library refuses to open: OK tells why in a box, and the dialog stays for another choice.
TEST_F(DialogTest, AFailedOpenIsToldInABoxAndTheDialogStays)
{
    configure(R"({"devices":[{"model":"Cam F","serial":"F2","fail":"open"}]})");
    auto grabber = std::make_shared<vyn::Grabber>();
    DeviceSelectionDialog dialog(nullptr, grabber, {}, false);
    dialog.show();
    dialog.deviceTree->setCurrentItem(findRow(dialog.deviceTree, QStringLiteral("Virtual Cameras"), "F2"));
    ASSERT_TRUE(dialog.okButton->isEnabled());
    MessageBoxAnswerer answerer;
    QTest::mousePress(dialog.okButton, Qt::LeftButton);
    ASSERT_TRUE(waitFor([&] { return !answerer.boxes.empty(); }, 20000));
    EXPECT_EQ(answerer.boxes.front().title, QStringLiteral("Open Device"));
    EXPECT_TRUE(answerer.boxes.front().text.startsWith(QStringLiteral("The device could not be opened:")))
        << answerer.boxes.front().text.toStdString();
    EXPECT_TRUE(waitFor([&] { return dialog.okButton->isEnabled(); }));
    EXPECT_TRUE(dialog.isVisible());
    EXPECT_NE(dialog.result(), QDialog::Accepted);
    EXPECT_FALSE(grabber->isDeviceOpen());
    EXPECT_TRUE(dialog.deviceTree->isEnabled());
    EXPECT_FALSE(dialog.statusLabel->isVisible());
}

// Cameras reached through adapters of different MTUs: the GigE Vision row tells the smallest and names each adapter
// with its own, whichever row was current before.
TEST_F(DialogTest, TheGigEVisionRowSaysWhenTheAdaptersThatReachItsCamerasDiffer)
{
    if (!testsupport::TestAdapters::privateNetwork())
        GTEST_SKIP() << "adapters are added only in a private network namespace";
    if (const std::string why = testsupport::fakeCameraUnavailable(); !why.empty())
        GTEST_SKIP() << why;
    testsupport::TestAdapters adapters;
    if (!adapters.add("vtmtu0", "10.77.1.1/24", 1500))
        GTEST_SKIP() << "no network adapters can be added here";
    testsupport::FakeGigECamera onLoopback;
    testsupport::FakeGigECamera onAdapter({}, "10.77.1.1", "GV02");
    ASSERT_TRUE(onLoopback.running() && onAdapter.running());
    configure(R"({"aravis":true,"devices":[]})");
    auto grabber = std::make_shared<vyn::Grabber>();
    DeviceSelectionDialog dialog(nullptr, grabber, {}, false);
    dialog.resize(900, 600);
    dialog.show();
    const QString gige = QStringLiteral("GigE Vision");
    ASSERT_TRUE(waitFor(
        [&] {
            dialog.onRefreshButton();
            return findRow(dialog.deviceTree, gige, QStringLiteral("GV01")) &&
                   findRow(dialog.deviceTree, gige, QStringLiteral("GV02"));
        },
        20000));
    const QString expected = QStringLiteral("1500 (adapters differ: lo %1, vtmtu0 1500)")
                                 .arg(hostMtuReaching(QHostAddress(QStringLiteral("127.0.0.1"))));
    for (const QString& serial : {QStringLiteral("GV02"), QStringLiteral("GV01")}) {
        dialog.deviceTree->setCurrentItem(findRow(dialog.deviceTree, gige, serial));
        dialog.deviceTree->setCurrentItem(findRow(dialog.deviceTree, gige));
        EXPECT_EQ(rows(dialog.interfaceInfoBox)[QStringLiteral("Maximum Transmission Unit")], expected)
            << serial.toStdString();
    }
    // Wider than the panel: the whole text reads when hovered.
    const auto edits = dialog.interfaceInfoBox->findChildren<QLineEdit*>();
    const auto mtu = std::find_if(edits.begin(), edits.end(), [&](QLineEdit* e) { return e->text() == expected; });
    ASSERT_NE(mtu, edits.end());
    EXPECT_EQ((*mtu)->toolTip(), expected);
    QTest::qWait(50);
    screenshot(&dialog, QStringLiteral("dialogs_selection_gige_adapters_differ"));
}

// A USB3 Vision camera on the bus that this user may not open (no udev rule) is listed as unreachable beside
// nothing else of the bus, and choosing it brings up the kernel-driver panel with its advice instead of an OK.
TEST_F(DialogTest, AUsb3VisionCameraThisUserMayNotOpenBringsUpTheKernelDriverPanel)
{
    configure(R"({"aravis":true,"devices":[],"usb_bus":[
        {"vendor_id":1133,"product_id":2085,"interfaces":[[239,2],[14,1]],"open_error":-3,"location":"1-3"},
        {"vendor_id":6834,"product_id":2,"interfaces":[[239,5],[239,5]],"open_error":-3,"location":"2-1.4",
         "manufacturer":"Acme Vision","product":"AV-2000","serial":"0042"}]})");
    auto grabber = std::make_shared<vyn::Grabber>();
    DeviceSelectionDialog dialog(nullptr, grabber, {}, false);
    dialog.resize(900, 700);
    dialog.show();
    const QString usb3 = QStringLiteral("USB3 Vision");
    ASSERT_TRUE(waitFor([&] { return findRow(dialog.deviceTree, usb3, QStringLiteral("0042")); }, 20000));
    EXPECT_EQ(findRow(dialog.deviceTree, usb3)->childCount(), 1) << "the webcam is no USB3 Vision camera";
    QTreeWidgetItem* camera = findRow(dialog.deviceTree, usb3, QStringLiteral("0042"));
    EXPECT_EQ(camera->text(0), QStringLiteral("AV-2000"));

    dialog.deviceTree->setCurrentItem(camera);
    EXPECT_TRUE(dialog.switchDriverBox->isVisible());
    EXPECT_FALSE(dialog.okButton->isEnabled());
    EXPECT_FALSE(dialog.ipConfigBox->isVisible());
    auto devRows = rows(dialog.deviceInfoBox);
    EXPECT_EQ(devRows[QStringLiteral("Vendor Name")], QStringLiteral("Acme Vision"));
    EXPECT_EQ(devRows[QStringLiteral("Serial Number")], QStringLiteral("0042"));
    ASSERT_TRUE(dialog.switchDriverBox->helpLabel);
    const QString help = dialog.switchDriverBox->helpLabel->text();
    EXPECT_TRUE(help.contains(QStringLiteral("udev rule")));
    EXPECT_TRUE(help.contains(QStringLiteral("\"NotReachable\"")));
    EXPECT_EQ(rows(dialog.interfaceInfoBox).count(QStringLiteral("Maximum Transmission Unit")), 0u);
    QTest::qWait(50);
    screenshot(&dialog, QStringLiteral("dialogs_selection_usb3_no_access"));

    // Double-clicking it opens nothing.
    QTest::mouseDClick(dialog.deviceTree->viewport(), Qt::LeftButton, {},
                       dialog.deviceTree->visualItemRect(camera).center());
    EXPECT_FALSE(grabber->isDeviceOpen());
    EXPECT_TRUE(dialog.isVisible());
}

TEST_F(DialogTest, KernelDriverPanelExplainsWhatToDoWithoutPrivilegedCommands)
{
    configure(kTwoCameras);
    vyn::Error err;
    std::vector<vyn::DeviceInfo> devices = vyn::DeviceEnum::enumerateDevices(err);
    ASSERT_FALSE(devices.empty());
    SwitchDriverGroupBox panel(QStringLiteral("Kernel Driver"));
    panel.resize(480, 460);
    panel.setup(devices.front());
    panel.show();
    EXPECT_EQ(panel.switchButton, nullptr); // the library cannot install drivers here
    ASSERT_TRUE(panel.helpLabel);
    const QString help = panel.helpLabel->text();
    EXPECT_TRUE(help.contains(QStringLiteral("udev rule")));
    EXPECT_TRUE(help.contains(QStringLiteral("administrator")));
    EXPECT_TRUE(help.contains(QStringLiteral("\"Reachable\""))); // the status the interface reports
    EXPECT_EQ(panel.helpLabel->textFormat(), Qt::PlainText);
    QTest::qWait(50);
    screenshot(&panel, QStringLiteral("dialogs_kernel_driver"));
}
