// Fixtures of the dialog tests: an initialised camera library with chosen virtual cameras, a recorder that
// answers the modal message boxes the dialogs open, and screenshots into the build folder.
#pragma once

#include "vyn/Error.h"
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
