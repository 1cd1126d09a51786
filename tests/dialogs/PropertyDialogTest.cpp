// The stand-alone property dialog: a device's or an interface's map as the full property tree.
#include "DialogTestSupport.h"

#include "dialogs/InterfaceMap.h"
#include "dialogs/PropertyDialog.h"

#include "vyn/DeviceEnum.h"
#include "vyn/Grabber.h"
#include "vyn_ui/PropertyTreeWidget.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QLineEdit>

TEST_F(DialogTest, PropertyDialogShowsAMapWithTheGrabberThatMapBelongsTo)
{
    configure(R"({"devices":[{"model":"Cam A","serial":"A1"},{"model":"Cam B","serial":"B1"}]})");
    vyn::Error err;
    const std::vector<vyn::DeviceInfo> devices = vyn::DeviceEnum::enumerateDevices(err);
    ASSERT_EQ(devices.size(), 2u);
    vyn::Grabber a, b;
    ASSERT_TRUE(a.deviceOpen(devices[0], err));
    ASSERT_TRUE(b.deviceOpen(devices[1], err));

    PropertyDialog dialog(&a, nullptr, QStringLiteral("Cam A"));
    dialog.show();
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Cam A"));
    EXPECT_EQ(dialog.treeWidget->itemDelegate.grabber, &a);
    const int all = dialog.treeWidget->proxy.rowCount(dialog.treeWidget->treeView->rootIndex());
    dialog.setFilterText(QStringLiteral("Exposure"));
    EXPECT_EQ(dialog.treeWidget->filterEdit->text(), QStringLiteral("Exposure"));
    dialog.setVisibilityLevel(2);
    EXPECT_EQ(dialog.treeWidget->visibilityCombo->currentIndex(), 2);
    QTest::qWait(50);
    screenshot(&dialog, QStringLiteral("dialogs_property_dialog"));
    dialog.setFilterText(QString());
    EXPECT_GE(dialog.treeWidget->proxy.rowCount(dialog.treeWidget->treeView->rootIndex()), all);

    dialog.updateGrabber(&b);
    EXPECT_EQ(dialog.treeWidget->itemDelegate.grabber, &b);
    // A map of no grabber: its controls must not stop or restart the stream of the grabber shown before.
    dialog.updatePropertyMap(dialogs::interfaceMapFor(devices[0]));
    EXPECT_EQ(dialog.treeWidget->itemDelegate.grabber, nullptr);

    // Close ends the dialog as Accepted, Escape as Rejected.
    dialog.findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Close)->click();
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    dialog.show();
    QTest::keyClick(&dialog, Qt::Key_Escape);
    EXPECT_EQ(dialog.result(), QDialog::Rejected);
}
