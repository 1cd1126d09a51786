#include "qtview/QtProgressDialog.h"

#include "vyn/ThreadHandOff.h"

#include <QCloseEvent>
#include <QProgressBar>
#include <QTimer>
#include <QVBoxLayout>

namespace app {

QtProgressDialogThread::~QtProgressDialogThread() = default;

void QtProgressDialogThread::run()
{
    if (work_) {
        work_();
    }
    // Qt's wait for the thread's end is not seen by the sanitizer: the waiting side takes over from here.
    vyn::handOver(this);
}

QtProgressDialog::QtProgressDialog(QWidget* parent) : QDialog(parent, Qt::FramelessWindowHint)
{
    setObjectName(QStringLiteral("progressDialog"));
    auto* layout = new QVBoxLayout(this);
    bar_ = new QProgressBar(this);
    bar_->setRange(0, 100);
    bar_->setValue(0);
    layout->addWidget(bar_);
    setFixedSize(320, 120);
    if (parent != nullptr) {
        move(parent->geometry().center() - rect().center());
    }
    worker_ = std::make_unique<QtProgressDialogThread>([this] {
        for (;;) {
            QThread::msleep(5);
            if (stop_) {
                return;
            }
            const int v = shown_;
            if (!stepPending_.exchange(true)) {
                QTimer::singleShot(0, this, vyn::handedOver([this, v] {
                                       bar_->setValue(v < 100 ? v + 1 : 0);
                                       shown_ = bar_->value();
                                       stepPending_ = false;
                                   }));
            }
            if (v >= 100) {
                return;
            }
        }
    });
    worker_->start(QThread::InheritPriority);
}

// The worker ends within one of its 5 ms sleeps once told to stop, whether or not its sweep was finished.
QtProgressDialog::~QtProgressDialog()
{
    stop_ = true;
    worker_->wait();
    vyn::takeOver(worker_.get());
}

bool QtProgressDialog::workerFinished() const
{
    return worker_->isFinished();
}

void QtProgressDialog::closeEvent(QCloseEvent* event)
{
    fireEvent(onClosed, static_cast<IViewBase*>(this));
    event->accept();
}

} // namespace app
