// The shared control framework (refresh throttle, focus, the stream stop and restart around a write) and the
// boolean, command, category, string and enumeration controls on a virtual camera.
#include "UiTestSupport.h"

#include "vyn_ui/PropControlFactory.h"
#include "vyn_ui/PropControls.h"
#include "vyn_ui/PropIntControl.h"
#include "vyn_ui/UiStyle.h"

#include "vyn/PropBoolean.h"
#include "vyn/PropCategory.h"
#include "vyn/PropCommand.h"
#include "vyn/PropEnumeration.h"
#include "vyn/PropFloat.h"
#include "vyn/PropInteger.h"
#include "vyn/PropString.h"

#include <QApplication>
#include <QLabel>
#include <QTest>

#include <atomic>
#include <thread>

using namespace vyn::ui;

namespace {

// Counts refreshes; opens the protected parts of the framework to the tests.
class CountingControl : public PropControlBase<vyn::PropBoolean> {
public:
    CountingControl(vyn::PropBoolean p, QWidget* parent, vyn::Grabber* g)
        : PropControlBase<vyn::PropBoolean>(std::move(p), parent, g)
    {
    }
    // Counts instead of reading, so a test sees how often the framework asked the control to read
    // its feature itself.
    void update_all() override { ++refreshes; }
    // Counts values handed in from outside. Together with refreshes it tells which of the two ways
    // a refresh took.
    void showValues(const ControlValues&) override { ++shown; }
    std::atomic<int> refreshes{0};
    int shown = 0;
    using PropControlBase::isEffectivelyLocked;
    using PropControlBase::restartStream;
    using PropControlBase::stopStreamIfLocked;
};

class RefusingListener : public vyn::QueueSinkListener {
public:
    // Returning false refuses the connection, which makes setting up a stream with this sink fail.
    bool onSinkConnected(vyn::QueueSink&, const vyn::ImageType&, size_t) override { return false; }
    void framesQueued(vyn::QueueSink&) override {}
};

} // namespace

class ControlTest : public UiCameraTest {
protected:
    // Parent of the controls. One created with new and not deleted by its test is deleted along
    // with the host; one on the stack is gone before the host and has left its child list.
    QWidget host;
};

TEST_F(ControlTest, ABurstOfNotificationsGivesOneImmediateAndOneTrailingRefresh)
{
    CountingControl control(features().findBoolean("ReverseX"), &host, grabber.get());
    // The first notification after a quiet time refreshes at once.
    control.requestUpdate();
    // The burst may start only after the first refresh has run; otherwise its notifications could
    // be folded into that one, and there would be no trailing refresh to see.
    ASSERT_TRUE(waitUntil([&] { return control.refreshes == 1; }));
    // Twenty from a library thread, right after that refresh: folded into one more.
    std::thread burst([&] {
        for (int i = 0; i < 20; ++i)
            control.requestUpdate();
    });
    burst.join();
    ASSERT_TRUE(waitUntil([&] { return control.refreshes >= 2; }));
    // Keeps the event loop running long enough for surplus refreshes to show up in the count.
    QTest::qWait(400);
    EXPECT_GE(control.refreshes, 2);
    // A third refresh is allowed for, as a slow machine may spread the burst over two throttle
    // intervals. One refresh per notification would give 21.
    EXPECT_LE(control.refreshes, 3);
}

TEST_F(ControlTest, DestroyingAControlDropsItsQueuedUpdate)
{
    auto* control = new CountingControl(features().findBoolean("ReverseX"), &host, grabber.get());
    control->requestUpdate();
    delete control; // the queued event must not reach a deleted object
    // Runs the event loop, so that an update still queued would be delivered now. The test passes
    // by getting through this without a crash.
    QTest::qWait(50);
    SUCCEED();
}

// With a reader the control reads nothing itself: one read at a time, the refreshes asked for meanwhile read once
// more, and a read that comes back to a control that is gone is dropped.
TEST_F(ControlTest, ARefreshWithAReaderShowsWhatTheReaderReadOneReadAtATime)
{
    // Keeps the callbacks instead of answering them, so the test decides when each read comes
    // back.
    std::vector<std::function<void(const ControlValues&)>> asked;
    const ValuesReader reader = [&](std::function<void(const ControlValues&)> show) { asked.push_back(show); };
    CountingControl control(features().findBoolean("ReverseX"), &host, grabber.get());
    control.setValuesReader(reader);
    control.refresh();
    control.refresh();
    control.refresh();
    EXPECT_EQ(control.refreshes, 0) << "the control read the feature itself";
    // The first refresh starts a read; the other two find it under way and are merely remembered.
    ASSERT_EQ(asked.size(), 1u);
    asked[0](BooleanControlValues{});
    EXPECT_EQ(control.shown, 1);
    ASSERT_EQ(asked.size(), 2u) << "the refreshes asked for during the read read once more";
    // No refresh was asked for during this second read, so its answer must not start a third.
    asked[1](BooleanControlValues{});
    EXPECT_EQ(control.shown, 2);
    EXPECT_EQ(asked.size(), 2u);

    auto* gone = new CountingControl(features().findBoolean("ReverseX"), &host, grabber.get());
    gone->setValuesReader(reader);
    gone->refresh();
    ASSERT_EQ(asked.size(), 3u);
    delete gone;
    // The callback outlives its control, so it has to notice by itself that the control is gone.
    // The other control's count must not move either.
    asked[2](BooleanControlValues{});
    EXPECT_EQ(control.shown, 2);
}

TEST_F(ControlTest, WithoutGrabberNothingIsStoppedAndALockedFeatureCountsAsLocked)
{
    auto map = features();
    map.findEnumeration("ExposureAuto").setValue("Continuous");
    // ExposureTime is locked by its auto function; the framework's rules do not depend on the kind.
    CountingControl control(vyn::PropBoolean(map.find("ExposureTime").handle(), true), &host, nullptr);
    int handlerCalls = 0;
    control.setStreamRestartHandler([&](vyn::Grabber&, const StreamRestartInfo& i) {
        ++handlerCalls;
        return i;
    });
    vyn::Error err(vyn::ErrorMode::Record);
    // Without a grabber there is no stream to stop, so restart stays 0. restartStream() then has
    // nothing to do, reports success and does not ask the handler.
    const StreamRestartInfo info = control.stopStreamIfLocked(err);
    EXPECT_EQ(info.restart, 0);
    EXPECT_TRUE(control.restartStream(info, err));
    EXPECT_EQ(handlerCalls, 0);
    // Continuous exposure is what locks ExposureTime here. No stream is involved, so there is no
    // lock that stopping one could lift.
    EXPECT_TRUE(control.isEffectivelyLocked());
}

TEST_F(ControlTest, AFeatureLockedByTheStreamIsWrittenAroundAStreamRestart)
{
    startStream();
    auto pixelFormat = features().findEnumeration("PixelFormat");
    PropEnumerationControl control(pixelFormat, &host, grabber.get());
    int handlerCalls = 0;
    std::shared_ptr<vyn::Sink> handedSink;
    control.setStreamRestartHandler([&](vyn::Grabber&, const StreamRestartInfo& i) {
        ++handlerCalls;
        // Keeps the sink, to compare it below with the one the stream was started with.
        handedSink = i.sink;
        EXPECT_EQ(i.restart, 1);
        EXPECT_EQ(i.setupOption, 0);
        return i;
    });
    ASSERT_TRUE(control.comboBox->isEnabled()) << "locked only by the stream: editable";
    ASSERT_GE(control.comboBox->count(), 2);
    // Picks an entry that is not the current one, since selecting the current index again emits no
    // change and would write nothing.
    const int other = control.comboBox->currentIndex() == 0 ? 1 : 0;
    // The item data holds the entry's integer value, which need not equal its position in the
    // list.
    const qlonglong wanted = control.comboBox->itemData(other).toLongLong();
    control.comboBox->setCurrentIndex(other);

    EXPECT_EQ(pixelFormat.getIntValue(), wanted) << "the entry's value is written, not its index";
    EXPECT_EQ(handlerCalls, 1);
    EXPECT_EQ(handedSink, std::static_pointer_cast<vyn::Sink>(sink));
    EXPECT_TRUE(grabber->isStreaming());
    // The stream was started with acquisition running, so both have to be back after the write.
    EXPECT_TRUE(grabber->isAcquisitionActive());
}

// A write that restarts the stream must not turn a stream waiting for its acquisition start into a
// running one. The state found before the stop decides how the stream comes back.
TEST_F(ControlTest, AStreamWithoutAcquisitionIsSetUpAgainWithoutStartingIt)
{
    startStream(vyn::StreamSetupOption::DeferAcquisitionStart);
    auto width = features().findInteger("Width");
    PropIntControl control(width, &host, grabber.get());
    control.set_value(width.minimum());
    EXPECT_EQ(width.getValue(), width.minimum());
    EXPECT_TRUE(grabber->isStreaming());
    EXPECT_FALSE(grabber->isAcquisitionActive());
}

TEST_F(ControlTest, TheRestartHandlerMayChangeHowTheStreamComesBack)
{
    startStream();
    auto width = features().findInteger("Width");
    PropIntControl control(width, &host, grabber.get());
    control.setStreamRestartHandler([](vyn::Grabber&, const StreamRestartInfo& i) {
        // The information arrives as const, so the handler returns a changed copy, and the restart
        // follows what is returned. With setupOption 1 instead of 0 the stream is set up but
        // acquisition stays off.
        StreamRestartInfo changed = i;
        changed.setupOption = 1;
        return changed;
    });
    control.set_value(width.minimum());
    EXPECT_TRUE(grabber->isStreaming());
    EXPECT_FALSE(grabber->isAcquisitionActive());
}

TEST_F(ControlTest, AFailedRestartIsShownAndReportedToTheStreamOwner)
{
    startStream();
    auto width = features().findInteger("Width");
    PropIntControl control(width, &host, grabber.get());
    RefusingListener refusing;
    // The listener is declared before the sink, so it is destroyed after it. Keep this order.
    std::shared_ptr<vyn::Sink> refusingSink = vyn::QueueSink::create(refusing);
    std::vector<StreamRestartInfo> calls;
    control.setStreamRestartHandler([&](vyn::Grabber&, const StreamRestartInfo& i) {
        calls.push_back(i);
        StreamRestartInfo broken = i;
        broken.sink = refusingSink; // its listener refuses the connection, so the set-up fails
        return broken;
    });
    BoxCatcher boxes;
    control.set_value(width.minimum());

    // The write lies between the stop and the set-up, so a failed set-up does not undo it.
    EXPECT_EQ(width.getValue(), width.minimum()) << "the write itself went through";
    ASSERT_EQ(boxes.texts.size(), 1);
    EXPECT_TRUE(boxes.texts[0].contains("Setting the stream up again failed")) << boxes.texts[0].toStdString();
    // The handler is called twice: before the set-up, where it can change the information, and
    // again after the failure with restart 0 and restartFailed 1. This second call is how the
    // stream's owner learns that the stream is gone.
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[1].restart, 0);
    EXPECT_EQ(calls[1].restartFailed, 1);
    EXPECT_FALSE(grabber->isStreaming());
}

TEST_F(ControlTest, AFailingWriteWhileStreamingBringsTheStreamBackAndShowsTheDeviceText)
{
    // The camera is opened again with a configuration that makes writes of Width fail. This has to
    // come before startStream() and the feature lookup, which both work on the new camera.
    reopenWith(R"({"serial": "W1", "fail": ["write:Width"]})");
    startStream();
    auto width = features().findInteger("Width");
    const auto before = width.getValue();
    PropIntControl control(width, &host, grabber.get());
    BoxCatcher boxes;
    control.set_value(width.minimum());
    ASSERT_EQ(boxes.texts.size(), 1);
    EXPECT_FALSE(boxes.texts[0].isEmpty());
    EXPECT_EQ(boxes.titles[0], QString());
    // The stream was stopped for the write, so it has to come back with its acquisition even
    // though the write failed. The single message box is for the write.
    EXPECT_TRUE(grabber->isStreaming());
    EXPECT_TRUE(grabber->isAcquisitionActive());
    EXPECT_EQ(control.spinBox->value, before) << "the spin box shows the device's value again";
}

TEST_F(ControlTest, AFeatureLockedOtherwiseIsNotStoppedForAndItsControlsAreLocked)
{
    startStream();
    auto map = features();
    // Centring locks OffsetX whether or not a stream runs. Stopping the stream would not free it,
    // so the control shows it as locked instead of editable.
    map.findEnumeration("OffsetAutoCenter").setValue("On");
    PropIntControl control(map.findInteger("OffsetX"), &host, grabber.get());
    EXPECT_FALSE(control.slider->isEnabled());
    EXPECT_TRUE(control.spinBox->isReadOnly());
    BoxCatcher boxes;
    // Called directly, because the locked widgets would not let a user get this far. The device's
    // refusal ends in one message box.
    control.set_value(0);
    EXPECT_EQ(boxes.texts.size(), 1);
    EXPECT_TRUE(grabber->isStreaming());
}

TEST_F(ControlTest, FocusInAnInputWidgetNamesTheFeature)
{
    host.show();
    auto* control = new PropBooleanControl(features().findBoolean("ReverseX"), &host, grabber.get());
    std::string focused;
    control->setFocusHandler([&](vyn::Property& p) { focused = p.name(); });
    // The event is sent straight to the check box, so the test does not depend on the window
    // system giving the window the focus.
    QFocusEvent focusIn(QEvent::FocusIn, Qt::TabFocusReason);
    QApplication::sendEvent(control->checkBox, &focusIn);
    EXPECT_EQ(focused, "ReverseX");
}

TEST_F(ControlTest, BooleanToggleWritesAndAFailedWriteFlipsBack)
{
    // The block ends the first control's life before reopenWith() replaces the camera it works on.
    auto reverse = features().findBoolean("ReverseX");
    {
        PropBooleanControl control(reverse, &host, grabber.get());
        EXPECT_TRUE(control.checkBox->isEnabled());
        // Changing the state from code emits toggled just as a click does, so it takes the same
        // way to the device.
        control.checkBox->setChecked(!reverse.getValue());
        EXPECT_EQ(reverse.getValue(), control.checkBox->isChecked());
    }
    reopenWith(R"({"serial": "B1", "fail": ["write:ReverseX"]})");
    auto failing = features().findBoolean("ReverseX");
    PropBooleanControl control(failing, &host, grabber.get());
    BoxCatcher boxes;
    const bool before = failing.getValue();
    control.checkBox->setChecked(!before);
    // One box in all: flipping the check box back must not count as another toggle, or it would
    // write and fail again.
    EXPECT_EQ(boxes.texts.size(), 1);
    EXPECT_EQ(control.checkBox->isChecked(), before);
}

TEST_F(ControlTest, StringEditsWriteOnEnterAndEscapeRestores)
{
    host.show();
    auto userId = features().findString("DeviceUserID");
    userId.setValue("cam");
    PropStringControl control(userId, &host, grabber.get());
    EXPECT_EQ(control.lineEdit->text(), "cam");
    EXPECT_EQ(control.lineEdit->maxLength(), 16);

    control.lineEdit->setFocus();
    control.lineEdit->selectAll();
    QTest::keyClicks(control.lineEdit, "left");
    QTest::keyClick(control.lineEdit, Qt::Key_Escape);
    EXPECT_EQ(control.lineEdit->text(), "cam");
    EXPECT_EQ(userId.getValue(), "cam");

    control.lineEdit->selectAll();
    QTest::keyClicks(control.lineEdit, "left");
    QTest::keyClick(control.lineEdit, Qt::Key_Enter, Qt::KeypadModifier);
    EXPECT_EQ(userId.getValue(), "left");
    control.lineEdit->selectAll();
    // The 26 characters typed are cut by the line edit at 16, its maxLength, so the device never
    // gets a name that is too long.
    QTest::keyClicks(control.lineEdit, "right-camera-name-too-long");
    QTest::keyClick(control.lineEdit, Qt::Key_Return);
    EXPECT_EQ(userId.getValue(), "right-camera-nam") << "no more than the maximum length can be typed";
}

// Escape answers with a read begun after the key: a read already under way may have left before the camera
// changed, so what it brings is not shown.
TEST_F(ControlTest, EscapeDuringAReadShowsTheReadAfterTheKeyNotTheOneUnderWay)
{
    host.show();
    std::vector<std::function<void(const ControlValues&)>> asked;
    const ValuesReader reader = [&](std::function<void(const ControlValues&)> show) { asked.push_back(show); };
    // Builds what a reader would deliver for this feature. The length limit belongs to the values,
    // so it is given with each of them.
    const auto text = [](const char* t) {
        StringControlValues v;
        v.maxLength = 16;
        v.text = QString::fromLatin1(t);
        return v;
    };
    PropStringControl control(features().findString("DeviceUserID"), &host, grabber.get());
    control.setValuesReader(reader);
    control.refresh(); // a change notification's read, under way
    ASSERT_EQ(asked.size(), 1u);
    // setText() stands in for the user's edit and makes it easy to tell which answer reached the
    // display.
    control.lineEdit->setText("edited");
    QTest::keyClick(control.lineEdit, Qt::Key_Escape);
    // This read began before the key, so its answer is passed over, and its return starts the read
    // that Escape is waiting for.
    asked[0](text("before"));
    EXPECT_EQ(control.lineEdit->text(), "edited") << "a read from before the Escape answered it";
    ASSERT_EQ(asked.size(), 2u) << "the Escape read nothing of its own";
    asked[1](text("after"));
    EXPECT_EQ(control.lineEdit->text(), "after");

    // With no read under way the Escape's own read answers, and a refresh after it shows as before.
    control.lineEdit->setText("edited");
    QTest::keyClick(control.lineEdit, Qt::Key_Escape);
    ASSERT_EQ(asked.size(), 3u);
    asked[2](text("again"));
    EXPECT_EQ(control.lineEdit->text(), "again");
    // Checks that passing over an answer was a one-time matter: after the Escape has been
    // answered, an ordinary refresh shows its values again.
    control.refresh();
    ASSERT_EQ(asked.size(), 4u);
    asked[3](text("changed"));
    EXPECT_EQ(control.lineEdit->text(), "changed");
}

TEST_F(ControlTest, AReadOnlyStringStaysSelectableAndWritesNothing)
{
    auto vendor = features().findString("DeviceVendorName");
    PropStringControl control(vendor, &host, grabber.get());
    EXPECT_TRUE(control.lineEdit->isReadOnly());
    // Enabled but read-only: a disabled line edit would not let the user select and copy the text.
    EXPECT_TRUE(control.lineEdit->isEnabled());
    BoxCatcher boxes;
    // Sent by hand, as if an edit had ended. A write to this read-only feature would fail and open
    // a message box, so an empty list shows that none was tried.
    emit control.lineEdit->editingFinished();
    EXPECT_TRUE(boxes.texts.isEmpty());
}

TEST_F(ControlTest, CommandButtonsFollowTheLock)
{
    auto map = features();
    PropCommandControl load(map.findCommand("UserSetLoad"), &host, grabber.get());
    EXPECT_EQ(load.button->text(), "User Set Load");
    EXPECT_TRUE(load.button->isEnabled());
    startStream();
    // Starting the stream changed the lock, and update_all() makes the control look at it again. A
    // lock by the stream alone leaves the button enabled, because the click stops and restarts the
    // stream around the command.
    load.update_all();
    EXPECT_TRUE(load.button->isEnabled()) << "locked only by the stream";
    load.button->click();
    EXPECT_TRUE(grabber->isStreaming());
    EXPECT_TRUE(load.button->isEnabled()) << "the command finished at once";
}

TEST_F(ControlTest, ACommandThatFinishesBetweenTwoChangeScansStillFreesItsButton)
{
    auto map = features();
    map.findEnumeration("TriggerMode").setValue("On");
    PropCommandControl trigger(map.findCommand("TriggerSoftware"), &host, grabber.get());
    ASSERT_TRUE(trigger.button->isEnabled());

    // The library reports changes by comparing states on its one event thread: while a handler holds that
    // thread, a command that starts and finishes leaves no change to report.
    struct Holder {
        vyn::PropFloat gain;
        vyn::NotificationToken token = nullptr;
        std::atomic<bool> held{false};
        std::atomic<bool> release{false};
        // Lets the handler go before removing it; a removal that waited for the running handler
        // would otherwise never return. Being a destructor, it also does so when an ASSERT leaves
        // the test early, and the handler is gone before the members it refers to.
        ~Holder()
        {
            release = true;
            gain.eventRemoveNotification(token, vyn::Error::ignoreError());
        }
    } holder{map.findFloat("Gain")};
    holder.token = holder.gain.eventAddNotification([&holder](vyn::Property&) {
        holder.held = true;
        while (!holder.release)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    });
    toggle(holder.gain);
    // The click must come after the handler has taken the event thread; before that, the command's
    // start could still be reported as a change.
    ASSERT_TRUE(waitUntil([&] { return holder.held.load(); }));

    trigger.button->click(); // no stream: the trigger waits for a frame
    EXPECT_FALSE(trigger.button->isEnabled());
    startStream(); // takes the waiting trigger back
    holder.release = true;
    // The command started and ended while the thread was held, so no change report can be relied
    // on to free the button. The control has to find out for itself that the command is done.
    EXPECT_TRUE(waitUntil([&] { return trigger.button->isEnabled(); }));
}

TEST_F(ControlTest, EnumerationListsAvailableEntriesAndARejectedWriteWarnsWithoutParent)
{
    auto map = features();
    reopenWith(R"({"serial": "E1", "fail": ["write:TriggerMode"]})");
    auto trigger = features().findEnumeration("TriggerMode");
    PropEnumerationControl control(trigger, &host, grabber.get());
    ASSERT_EQ(control.comboBox->count(), 2);
    EXPECT_EQ(control.comboBox->currentText(), "Off");
    BoxCatcher boxes;
    // The rejected entry must not stay selected: the box returns to Off, the device's value, and
    // that return must not lead to a second write and a second warning.
    control.comboBox->setCurrentIndex(1);
    ASSERT_EQ(boxes.titles.size(), 1);
    EXPECT_EQ(boxes.titles[0], "Set property");
    EXPECT_FALSE(boxes.parented[0]);
    EXPECT_EQ(control.comboBox->currentText(), "Off");
}

TEST_F(ControlTest, ARefreshNeverWrites)
{
    auto trigger = features().findEnumeration("TriggerMode");
    PropEnumerationControl control(trigger, &host, grabber.get());
    // Set past the control, so the combo box still shows the old entry until update_all(). Moving
    // the index there emits the same signal as a user's choice, so the control has to keep a
    // refresh apart from a selection.
    trigger.setValue("On");
    control.update_all();
    EXPECT_EQ(control.comboBox->currentText(), "On");
    EXPECT_EQ(trigger.selectedEntryName(), "On");
}

TEST_F(ControlTest, FactoryBuildsTheControlOfEachKind)
{
    auto map = features();
    struct Case {
        const char* feature;
        const char* control;
    };
    const Case cases[] = {{"Width", "PropIntControl"},
                          {"Gain", "PropFloatControl"},
                          {"PixelFormat", "PropEnumerationControl"},
                          {"ReverseX", "PropBooleanControl"},
                          {"DeviceUserID", "PropStringControl"},
                          {"UserSetLoad", "PropCommandControl"},
                          {"ImageFormatControl", "PropCategoryControl"}};
    for (const auto& c : cases) {
        int focusCalls = 0;
        int restartCalls = 0;
        QWidget* w = createPropControl(
            map.find(c.feature), &host, grabber.get(),
            [&](vyn::Grabber&, const StreamRestartInfo& i) {
                ++restartCalls;
                return i;
            },
            [&](vyn::Property&) { ++focusCalls; });
        ASSERT_NE(w, nullptr) << c.feature;
        // The text of typeid().name() is left to the compiler and may be decorated, so the class
        // name is searched for within it and not compared as a whole.
        EXPECT_NE(std::string(typeid(*w).name()).find(c.control), std::string::npos) << c.feature;
        // The factory returns a plain QWidget pointer; callers reach the framework's methods
        // through this cast.
        EXPECT_NE(dynamic_cast<IPropControl*>(w), nullptr);
        delete w;
    }
    // Null means that the feature's kind has no control. It is an ordinary result that callers
    // have to check for, not a failure.
    EXPECT_EQ(createPropControl(map.find("LUTValueAll"), &host, grabber.get()), nullptr) << "registers get none";
}

TEST_F(ControlTest, ACategoryIsAnEmptyBandInTheCategoryStyle)
{
    auto* control = createPropControl(features().find("ImageFormatControl"), &host, grabber.get());
    ASSERT_NE(control, nullptr);
    // The style comes from the global uiStyle, so this holds as long as no other test leaves that
    // record changed.
    EXPECT_EQ(control->styleSheet(), uiStyle.categoryWidgetStyleSheet);
    auto* label = control->findChild<QLabel*>();
    ASSERT_NE(label, nullptr);
    EXPECT_TRUE(label->text().isEmpty());
    delete control;
}

TEST_F(ControlTest, AFailingNotificationRegistrationThrowsOutOfTheFactoryOnly)
{
    reopenWith(R"({"serial": "N1", "fail": ["notification"]})");
    // A control that can't register for changes would go stale unnoticed. So the factory passes
    // the exception on to its caller, unlike the null it returns for a kind without a control.
    EXPECT_THROW(createPropControl(features().find("Width"), &host, grabber.get()), std::exception);
}

TEST_F(ControlTest, AReadOnlyEnumerationShowsItsEntryInAReadOnlyLineEdit)
{
    auto itf = devices().front().getInterface();
    // The order matters: the interface has to list its devices before the selector can point at
    // the first one, and the status read afterwards belongs to the selected device.
    itf.enumDevices();
    auto itfMap = itf.propertyMap();
    itfMap.setValue("DeviceSelector", int64_t(0));
    auto status = itfMap.findEnumeration("DeviceReachableStatus");
    // The feature belongs to an interface and not to an open camera, so there is no grabber to
    // pass and no stream to consider.
    PropEnumerationControl control(status, &host, nullptr);
    EXPECT_EQ(control.comboBox, nullptr);
    ASSERT_NE(control.readOnlyEdit, nullptr);
    EXPECT_TRUE(control.readOnlyEdit->isReadOnly());
    EXPECT_EQ(control.readOnlyEdit->text(), "Reachable");
}

TEST(UiStyleRecord, StartsWithPaletteLooksAndTakesTheDarkOnes)
{
    const UiStyle defaults;
    EXPECT_FALSE(defaults.branchBackground.set);
    EXPECT_EQ(defaults.branchBackground.color, QColor(0xff0000));
    // The stored colour is ignored while set is false, so the fallback wins here although color
    // holds a red.
    EXPECT_EQ(defaults.branchBackground.orElse(Qt::blue), QColor(Qt::blue));
    EXPECT_TRUE(defaults.treeStyleSheet.contains("palette(window)"));
    EXPECT_EQ(defaults.dialogMinimumSize, QSize(900, 400));

    // uiStyle is global, so it is saved here and put back at the end for the other tests. The
    // checks in between are EXPECT and not ASSERT, since an ASSERT would leave the test before the
    // restore.
    const UiStyle saved = uiStyle;
    app::QtView::applyDarkTreeStyle();
    EXPECT_TRUE(uiStyle.branchBackground.set);
    EXPECT_EQ(uiStyle.branchBackground.color, QColor(0x252526));
    EXPECT_EQ(uiStyle.branchBackground.color.alpha(), 255);
    EXPECT_TRUE(uiStyle.categoryText.set);
    EXPECT_EQ(uiStyle.categoryWidgetStyleSheet, "QWidget { background-color: #252526;}");
    EXPECT_EQ(uiStyle.invalidInputDarkStyleSheet, uiStyle.invalidInputLightStyleSheet);
    EXPECT_FALSE(uiStyle.sizeGripEnabled);
    EXPECT_EQ(uiStyle.dialogMinimumSize, QSize(900, 480));
    uiStyle = saved;
}
