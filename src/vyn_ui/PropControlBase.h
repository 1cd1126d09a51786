#pragma once
#include "vyn_ui/CaptureFocus.h"
#include "vyn_ui/PropControlValues.h"
#include "vyn_ui_records/StreamRestartInfo.h"

#include "vyn/Error.h"
#include "vyn/Grabber.h"
#include "vyn/Property.h"
#include "vyn/ThreadHandOff.h"

#include <QCoreApplication>
#include <QEvent>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QTime>
#include <QTimer>
#include <QWidget>

#include <exception>
#include <functional>
#include <utility>

namespace vyn::ui {

using FocusHandler = std::function<void(vyn::Property&)>;

// What the property tree hands every control.
class IPropControl {
public:
    virtual ~IPropControl() = default;
    virtual void setFocusHandler(FocusHandler handler) = 0;
    virtual void setStreamRestartHandler(StreamRestartHandler handler) = 0;
    // Reads the feature again and shows it, soon, on the GUI thread.
    virtual void readAgainSoon() = 0;
    // From here on a refresh has reader read the feature and only shows what it read.
    virtual void setValuesReader(ValuesReader reader) = 0;
};

// Writes "<where> failed: <what>" to the application log; for every boundary that must not throw.
void logFailure(const char* where, const std::exception& e);
void logFailure(const char* where);

// Runs f and keeps every exception inside: logged, and handed to onError (when given) with its text.
template <typename F> bool guarded(const char* where, F&& f, const std::function<void(const QString&)>& onError = {})
{
    try {
        f();
        return true;
    } catch (const std::exception& e) {
        logFailure(where, e);
        if (onError)
            onError(QString::fromUtf8(e.what()));
    } catch (...) {
        logFailure(where);
        if (onError)
            onError(QStringLiteral("Unknown error"));
    }
    return false;
}

// Shows a failed write: the critical box with the library's text and an empty title.
void showWriteError(QWidget* parent, const std::string& message);

// Changes a widget without its signals, so that a refresh from the device never writes back to it.
template <typename W, typename F> void withSignalsBlocked(W* widget, F&& f)
{
    const bool was = widget->blockSignals(true);
    f();
    widget->blockSignals(was);
}

// A line edit whose Return and keypad Enter finish editing and whose Escape calls its handlers (which put the
// device's value back).
class EscapeLineEdit : public app::CaptureFocus<QLineEdit> {
public:
    explicit EscapeLineEdit(QWidget* parent) : app::CaptureFocus<QLineEdit>(parent) {}
    std::vector<std::function<void(app::IViewBase*)>> escapeHandlers;

protected:
    void keyPressEvent(QKeyEvent* event) override;
};

// The shared part of every property control: holds the feature, follows its change notifications with throttled
// refreshes on the GUI thread, reports focus, and writes with the stream stopped and set up again around a write
// that the running stream would block.
template <typename T> class PropControlBase : public QWidget, public IPropControl {
public:
    PropControlBase(T property, QWidget* parent, vyn::Grabber* grabberPtr)
        : QWidget(parent), prop(std::move(property)), grabber(grabberPtr)
    {
        layout = new QHBoxLayout(this);
        layout->setSpacing(4);
        layout->setContentsMargins(8, 7, 0, 7);
        setLayout(layout);
        updateTimer.setSingleShot(true);
        updateTimer.setInterval(100);
        QObject::connect(
            &updateTimer, &QTimer::timeout, &updateTimer, [this] { requestUpdate(); }, Qt::DirectConnection);
        // Runs on a library thread: only posts.
        notificationToken = prop.eventAddNotification([this](vyn::Property&) { requestUpdate(); });
    }

    ~PropControlBase() override
    {
        // First, so that no notification reaches a control that is being taken apart.
        prop.eventRemoveNotification(notificationToken, vyn::Error::ignoreError());
    }

    void setFocusHandler(FocusHandler handler) override { focusHandler = std::move(handler); }
    void setStreamRestartHandler(StreamRestartHandler handler) override { streamRestartHandler = std::move(handler); }
    // Not virtual itself: the library's threads call requestUpdate while a control may be being taken apart.
    void readAgainSoon() override { requestUpdate(); }
    void setValuesReader(ValuesReader reader) override { valuesReader = std::move(reader); }

    // Reads the feature here and shows it.
    virtual void update_all() = 0;
    // Shows values read elsewhere; values of another kind than the control's show its error state.
    virtual void showValues(const ControlValues& values) = 0;

    // Any thread. At most one update event waits for the control.
    void requestUpdate()
    {
        QCoreApplication::removePostedEvents(this, updateEventType);
        auto* event = new QEvent(static_cast<QEvent::Type>(updateEventType));
        vyn::handOver(event);
        QCoreApplication::postEvent(this, event);
    }

    // update_all with every failure kept inside: logged and shown by the control (onRefreshFailed). With a
    // reader, the read is the reader's: a GigE Vision camera is read over the network under the device's lock, which
    // the library's threads hold while they read the camera. One read at a time; changes meanwhile read once more.
    void refresh()
    {
        if (!valuesReader) {
            guarded(
                "PropControl::update_all()", [this] { update_all(); },
                [this](const QString& message) { onRefreshFailed(message); });
            return;
        }
        if (readingElsewhere) {
            readAgain = true;
            return;
        }
        readingElsewhere = true;
        readingElsewhere = guarded("PropControl::update_all()", [this] {
            valuesReader([self = QPointer<QWidget>(this), this](const ControlValues& values) {
                if (!self)
                    return;
                readingElsewhere = false;
                if (!std::exchange(readBeforeAsked, false))
                    showValues(values);
                if (std::exchange(readAgain, false))
                    refresh();
            });
        });
    }

    // A refresh that answers the user (Escape in an edited field): only a read begun after it may answer, so a
    // read already under way, which may have left before the camera changed, is dropped for the one after it.
    void refreshFromNow()
    {
        if (valuesReader && readingElsewhere)
            readBeforeAsked = true;
        refresh();
    }

    const T& property() const { return prop; }

protected:
    // The read of a refresh raised an exception; the control shows that it could not read.
    virtual void onRefreshFailed(const QString& message) {}

    void customEvent(QEvent* event) override
    {
        vyn::takeOver(event);
        if (event->type() != updateEventType)
            return;
        const QTime deadline = lastUpdate.addMSecs(66);
        const QTime now = QTime::currentTime();
        if (deadline.isValid() && now <= deadline) {
            updateTimer.start();
            return;
        }
        refresh();
        lastUpdate = QTime::currentTime();
        updateTimer.stop();
    }

    static ControlLock readLock(const T& property)
    {
        return {property.isLocked(vyn::Error::ignoreError()),
                property.isLikelyLockedByStream(vyn::Error::ignoreError())};
    }

    // A feature that only the running stream locks stays editable: a write stops the stream around it.
    bool isEffectivelyLocked(const ControlLock& lock) const
    {
        return lock.locked && !(grabber && grabber->isStreaming() && lock.lockedByStream);
    }
    bool isEffectivelyLocked() const { return isEffectivelyLocked(readLock(prop)); }

    // The values read by read, with the text of an exception it raised kept in their failure (logged).
    template <typename Values, typename Read> static Values readValues(Read&& read)
    {
        Values values;
        guarded(
            "PropControl::update_all()", [&] { read(values); },
            [&](const QString& message) { values.failure = message; });
        return values;
    }

    // Shows values read by a read, or the error state where the read raised.
    template <typename Values, typename Show> void showRead(const Values& values, Show&& show)
    {
        if (values.failure) {
            onRefreshFailed(*values.failure);
            return;
        }
        guarded(
            "PropControl::update_all()", [&] { show(values); },
            [this](const QString& message) { onRefreshFailed(message); });
    }

    // update_all and showValues of a control that reads with its static read and shows with its display.
    template <typename Control> void readAndShow(Control* control)
    {
        showRead(Control::read(prop), [control](const auto& values) { control->display(values); });
    }
    template <typename Control> void showValuesOf(Control* control, const ControlValues& values)
    {
        using Values = decltype(Control::read(std::declval<const T&>()));
        if (const auto* read = std::get_if<Values>(&values))
            showRead(*read, [control](const Values& v) { control->display(v); });
        else
            onRefreshFailed(QStringLiteral("The feature could not be read."));
    }

    // Whether a write now would stop and set up the stream again.
    bool writeNeedsStreamRestart() const
    {
        return grabber && prop.isLikelyLockedByStream(vyn::Error::ignoreError()) && grabber->isStreaming();
    }

    StreamRestartInfo stopStreamIfLocked(vyn::Error& err)
    {
        if (!writeNeedsStreamRestart())
            return {};
        const bool acquisitionActive = grabber->isAcquisitionActive();
        auto display = grabber->display(vyn::Error::ignoreError());
        auto sink = grabber->sink(vyn::Error::ignoreError());
        if (!grabber->streamStop(err))
            return {};
        StreamRestartInfo info;
        info.restart = 1;
        info.setupOption = acquisitionActive ? 0 : 1;
        info.sink = std::move(sink);
        info.display = std::move(display);
        return info;
    }

    bool restartStream(const StreamRestartInfo& info, vyn::Error& err)
    {
        if (!grabber || !info.restart)
            return true;
        StreamRestartInfo use = info;
        if (streamRestartHandler) {
            if (!guarded("PropControl::restartStream()", [&] { use = streamRestartHandler(*grabber, info); }))
                use = info;
        }
        const auto option = use.setupOption == 0 ? vyn::StreamSetupOption::AcquisitionStart
                                                 : vyn::StreamSetupOption::DeferAcquisitionStart;
        vyn::Error setupErr(vyn::ErrorMode::Record);
        if (grabber->streamSetup(use.sink, use.display, option, setupErr)) {
            err.clear();
            return true;
        }
        // The stream's owner must learn that its stream stays stopped, or its live view freezes unexplained.
        StreamRestartInfo failed = use;
        failed.restart = 0;
        failed.restartFailed = 1;
        failed.failureMessage = setupErr.message();
        if (streamRestartHandler)
            guarded("PropControl::restartStream()", [&] { streamRestartHandler(*grabber, failed); });
        err.set(setupErr.code() != 0 ? setupErr.code() : 1,
                "Setting the stream up again failed: " + setupErr.message());
        return false;
    }

    // One write of the feature around which a stream that locks it is stopped and set up again. err receives the
    // first failure; a failed restart is reported even when the write itself failed.
    template <typename Setter, typename... V> bool setWithStreamRestart(Setter setter, vyn::Error& err, V&&... value)
    {
        err.setMode(vyn::ErrorMode::Record);
        StreamRestartInfo info = stopStreamIfLocked(err);
        if (err.isError())
            return false;
        bool written = false;
        try {
            written = (prop.*setter)(std::forward<V>(value)..., err);
        } catch (const std::exception& e) {
            err.set(err.code() != 0 ? err.code() : 1, e.what());
        }
        if (written)
            return restartStream(info, err);
        const std::string writeMessage = err.message();
        vyn::Error restartErr(vyn::ErrorMode::Record);
        if (!restartStream(info, restartErr))
            err.set(err.code() != 0 ? err.code() : 1, writeMessage + "\n" + restartErr.message());
        if (!err.isError())
            err.set(1, "The write failed.");
        return false;
    }

    // setWithStreamRestart with every exception kept inside and its text in err, for the write handlers.
    template <typename Setter, typename... V>
    bool writeWithStreamRestart(const char* where, vyn::Error& err, Setter setter, V&&... value)
    {
        bool ok = false;
        guarded(
            where, [&] { ok = setWithStreamRestart(setter, err, std::forward<V>(value)...); },
            [&](const QString& message) {
                if (!err.isError())
                    err.set(1, message.toStdString());
            });
        return ok;
    }

    // The write of a user's edit: on failure the box with the library's text, then the device's state again.
    template <typename Setter, typename... V> void commit(const char* where, Setter setter, V&&... value)
    {
        vyn::Error err(vyn::ErrorMode::Record);
        const bool ok = writeWithStreamRestart(where, err, setter, std::forward<V>(value)...);
        if (!ok) {
            showWriteError(this, err.message());
            refresh();
        }
    }

    // Appended to each input widget: tells the tree which feature the user works on.
    template <typename W> void attachFocus(app::CaptureFocus<W>* widget)
    {
        widget->focusInHandlers.push_back([this](app::IViewBase*) {
            if (focusHandler)
                guarded("PropControl::focusHandler()", [this] { focusHandler(prop); });
        });
    }

    const int updateEventType = 1001;
    T prop;
    vyn::Grabber* grabber = nullptr;
    vyn::NotificationToken notificationToken = nullptr;
    QHBoxLayout* layout = nullptr;
    QTime lastUpdate;
    QTimer updateTimer;
    StreamRestartHandler streamRestartHandler;
    FocusHandler focusHandler;
    ValuesReader valuesReader;
    bool readingElsewhere = false;
    bool readAgain = false;
    bool readBeforeAsked = false; // the read under way is not shown: refreshFromNow came during it
};

} // namespace vyn::ui
