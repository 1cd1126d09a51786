#pragma once
#include "view_interfaces/IViewBase.h"

#include <QDialog>
#include <QThread>

#include <atomic>
#include <functional>
#include <memory>

class QProgressBar;

namespace app {

// A thread that runs one function.
class QtProgressDialogThread : public QThread {
public:
    explicit QtProgressDialogThread(std::function<void()> work) : work_(std::move(work)) {}
    ~QtProgressDialogThread() override;

protected:
    void run() override;

private:
    std::function<void()> work_;
};

// A small frameless window with a bar that sweeps once to 100 while the program is busy. The sweep advances only
// when the GUI thread handles events, so it shows that the program still runs.
class QtProgressDialog : public QDialog, public IViewBase {
public:
    explicit QtProgressDialog(QWidget* parent);
    ~QtProgressDialog() override;

    QProgressBar* bar() const { return bar_; }
    // The worker has ended (after the sweep, or when the dialog goes).
    bool workerFinished() const;

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    QProgressBar* bar_;
    std::unique_ptr<QtProgressDialogThread> worker_;
    std::atomic<int> shown_{0};
    std::atomic<bool> stop_{false};
    // One step at a time: while the GUI thread is blocked the worker waits instead of queueing a step every 5 ms.
    std::atomic<bool> stepPending_{false};
};

} // namespace app
