// The microscope dock as the user sees and edits it: the program's own property dock in the main window, filled
// from the device's calibrated microscope, and the user's edits reaching that microscope.
#include "PluginHost.h"

#include "plugins/measure/Units.h"

#include "application_qt/Startup.h"
#include "qtview/QtAccordion.h"
#include "qtview/QtMainView.h"

#include <QApplication>
#include <QComboBox>
#include <QDockWidget>
#include <QLineEdit>
#include <QListWidget>
#include <QTest>

#include <gtest/gtest.h>

#include <filesystem>

namespace {

// Runs the Qt event loop until the condition holds or ten seconds pass. The condition is evaluated
// at least twice, even when it holds at once, so it must be repeatable. The final evaluation also
// counts a change made by the last batch of events.
bool waitFor(const std::function<bool()>& condition)
{
    QDeadlineTimer deadline(10000);
    while (!condition() && !deadline.hasExpired()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return condition();
}

QStringList listed(QWidget* dock)
{
    QStringList texts;
    for (auto* list : dock->findChildren<QListWidget*>()) {
        for (int i = 0; i < list->count(); ++i) {
            texts << list->item(i)->text();
        }
    }
    return texts;
}

// Repeated texts are kept, so a caller can count how many boxes show the same choice.
QStringList chosen(QWidget* dock)
{
    QStringList texts;
    for (auto* combo : dock->findChildren<QComboBox*>()) {
        texts << combo->currentText();
    }
    return texts;
}

// The row's editor that shows a text, if any.
QLineEdit* fieldShowing(QWidget* dock, const QString& text)
{
    // The match is exact, and fields inside a closed group are skipped because they are not
    // visible. The first match wins, so the text sought should be unique in the dock.
    for (auto* field : dock->findChildren<QLineEdit*>()) {
        if (field->isVisible() && field->text() == text) {
            return field;
        }
    }
    return nullptr;
}

// Serves the failure message: marking hidden fields tells a wrong text from a group that did not
// open.
QStringList fields(QWidget* dock)
{
    QStringList texts;
    for (auto* field : dock->findChildren<QLineEdit*>()) {
        texts << field->text() + (field->isVisible() ? "" : " (hidden)");
    }
    return texts;
}

void retype(QLineEdit* field, const QString& text)
{
    field->setFocus();
    // Without the selection the typed keys would be inserted into the old text instead of
    // replacing it. Return then ends the edit.
    field->selectAll();
    QTest::keyClicks(field, text);
    QTest::keyClick(field, Qt::Key_Return);
}

} // namespace

TEST(MicroscopeDock, ShowsTheCalibratedMicroscopeAndTakesTheUsersEdits)
{
    measuretest::Host host;
    ASSERT_TRUE(host.workspace);
    host.workspace->readMicroscopes(R"({"microscopes": [{"name": "Bench", "selected-magnification": "10x",
        "magnifications": [{"name": "10x", "unit": "Millimeter", "dots-per-unit": 10.0, "decimal-planes": 2}]}],
        "selected-microscope": "Bench"})");
    app::QtMainView window{40, 40, 1024, 768};
    // Must be set before createSettingsDialog, so that the dock asked for there is built in this
    // window.
    host.context.makeDock = [&](const std::wstring& title) { return window.showGenericPropertyView(title); };
    window.show();
    // A dock inside a window that is not shown never counts as visible, and the search below needs
    // it visible.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    host.plugin->createSettingsDialog();
    QDockWidget* dock = nullptr;
    ASSERT_TRUE(waitFor([&] {
        for (auto* d : window.findChildren<QDockWidget*>()) {
            if (d->isVisible() && d->windowTitle() == "Microscope") {
                dock = d;
            }
        }
        return dock != nullptr;
    }));
    // The user opens both groups of the dock.
    for (QWidget* w : dock->findChildren<QWidget*>()) {
        // The rows must be visible for fieldShowing to find them later.
        if (auto* header = dynamic_cast<app::QtView::QtCategoryButton*>(w)) {
            QTest::mouseClick(header, Qt::LeftButton);
        }
    }
    EXPECT_TRUE(waitFor([&] { return listed(dock).contains("Bench") && listed(dock).contains("10x"); }))
        << listed(dock).join(", ").toStdString();
    // The unit of the magnification and of its calibration.
    EXPECT_EQ(chosen(dock).count("Millimeter"), 2) << chosen(dock).join(", ").toStdString();
    // The pictures are only for looking at: the result of save is not checked, so a failed write
    // does not fail the test.
    const std::filesystem::path folder = std::filesystem::current_path() / "screenshots";
    std::filesystem::create_directories(folder);
    window.grab().save(QString::fromStdString((folder / "measure_microscope_dock.png").string()));
    // The field shows six decimals, so the 10.0 of the JSON is sought as "10.000000".
    QLineEdit* dots = fieldShowing(dock, "10.000000");
    ASSERT_NE(dots, nullptr) << "no field shows the dots per unit: " << fields(dock).join(" | ").toStdString();

    // New dots per unit: the measurands follow.
    retype(dots, "12.5");
    // Checked without waiting: the edit has to reach the workspace by the time Return has been
    // handled.
    EXPECT_FLOAT_EQ(host.workspace->dotsPerUnit(), 12.5f);
    // The two decimals come from "decimal-planes". The value is only formatted, not divided by the
    // 12.5 dots per unit, which would give 0.20.
    EXPECT_EQ(host.workspace->formatValue(2.5f), "2.50");
    // A text that is no number changes nothing.
    retype(dots, "twelve");
    EXPECT_FLOAT_EQ(host.workspace->dotsPerUnit(), 12.5f);

    // The name field renames the selected microscope, and only that one.
    auto* name = fieldShowing(dock, "Bench");
    ASSERT_NE(name, nullptr) << "no field shows the microscope's name";
    retype(name, "Lab");
    EXPECT_EQ(host.workspace->microscopeNames(), (std::vector<std::wstring>{L"Lab"}));
    // Requires the old name to be gone as well, so a rename that merely added an entry would fail.
    EXPECT_TRUE(waitFor([&] { return listed(dock).contains("Lab") && !listed(dock).contains("Bench"); }))
        << listed(dock).join(", ").toStdString();
    window.grab().save(QString::fromStdString((folder / "measure_microscope_dock_edited.png").string()));
}

int main(int argc, char** argv)
{
    // Has to exist before any widget is made, and takes Qt's own options out of argv before
    // GoogleTest reads the rest.
    QApplication app(argc, argv);
    helper::setResourceDirectory(testsupport::dataDir().wstring());
    application::load_style_sheet();
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
