// The IP configuration panel: what it accepts as addresses, its two forms against the fake GigE camera, and an Apply
// that waits, the panel answering, for the camera's last connection to end.
#include "DialogTestSupport.h"

#include "dialogs/IPConfigGroupBox.h"
#include "dialogs/IpAddressRules.h"

#include "support/FakeGigECamera.h"
#include "support/GuiWatch.h"

#include "vyn/DeviceEnum.h"
#include "vyn/DeviceInterface.h"
#include "vyn/Grabber.h"

#include <QCheckBox>
#include <QFormLayout>
#include <QLabel>
#include <QPushButton>

#include <iostream>

using dialogs::ipSettingsProblem;
using dialogs::parseIpv4;

TEST(IpAddressRules, AddressTextIsStrictDottedDecimal)
{
    struct Case {
        const char* text;
        std::optional<quint32> value;
    };
    for (const Case& c :
         {Case{"1.2.3.4", 0x01020304u}, Case{"255.255.255.0", 0xFFFFFF00u}, Case{"0.0.0.0", 0u},
          Case{"192.168.0.1", 0xC0A80001u}, Case{"010.001.000.255", std::nullopt}, Case{"0001.2.3.4", std::nullopt},
          Case{"256.1.1.1", std::nullopt}, Case{"1.2.3", std::nullopt}, Case{"1.2.3.4.", std::nullopt},
          Case{" 1.2.3.4", std::nullopt}, Case{"1.2.3.4 ", std::nullopt}, Case{"1.2.+3.4", std::nullopt},
          Case{"", std::nullopt}, Case{"a.b.c.d", std::nullopt}}) {
        EXPECT_EQ(parseIpv4(QString::fromLatin1(c.text)), c.value) << c.text;
        IPV4Validator validator(nullptr);
        QString text = QString::fromLatin1(c.text);
        int pos = 0;
        EXPECT_EQ(validator.validate(text, pos), c.value ? QValidator::Acceptable : QValidator::Intermediate) << c.text;
    }
}

TEST(IpAddressRules, SettingsAreCheckedAsAWhole)
{
    struct Case {
        const char *ip, *mask, *gateway, *problem; // problem: part of the reason, or "" for sound settings
    };
    for (const Case& c :
         {Case{"192.168.1.10", "255.255.255.0", "192.168.1.1", ""},
          Case{"192.168.1.10", "255.255.255.0", "0.0.0.0", ""}, Case{"10.0.0.5", "255.0.0.0", "10.255.0.1", ""},
          Case{"192.168.1.10", "255.0.255.0", "0.0.0.0", "not contiguous"},
          Case{"192.168.1.10", "0.0.0.0", "0.0.0.0", "no subnet mask"},
          Case{"192.168.1.10", "255.255.255.254", "0.0.0.0", "no room"},
          Case{"192.168.1.0", "255.255.255.0", "0.0.0.0", "network address"},
          Case{"192.168.1.255", "255.255.255.0", "0.0.0.0", "broadcast address"},
          Case{"0.0.0.0", "255.255.255.0", "0.0.0.0", "not a host"},
          Case{"127.0.0.1", "255.0.0.0", "0.0.0.0", "loopback"},
          Case{"224.1.1.1", "255.255.255.0", "0.0.0.0", "multicast"},
          Case{"255.255.255.255", "255.255.255.0", "0.0.0.0", "multicast or reserved"},
          Case{"192.168.1.10", "255.255.255.0", "192.168.2.1", "outside the subnet"},
          Case{"192.168.1.10", "255.255.255.0", "192.168.1.10", "no other host"},
          Case{"192.168.1.10", "255.255.255.0", "192.168.1.255", "no other host"}}) {
        const QString problem = ipSettingsProblem(*parseIpv4(c.ip), *parseIpv4(c.mask), *parseIpv4(c.gateway));
        if (*c.problem)
            EXPECT_TRUE(problem.contains(QString::fromLatin1(c.problem)))
                << c.ip << " " << c.mask << " " << c.gateway << ": " << problem.toStdString();
        else
            EXPECT_TRUE(problem.isEmpty()) << c.ip << ": " << problem.toStdString();
    }
}

TEST_F(DialogTest, IpPanelRefusesUnsoundSettingsAndReportsWhatItDid)
{
    if (!testsupport::FakeGigECamera::available())
        GTEST_SKIP() << "arv-fake-gv-camera-0.8 is not installed";
    FakeGigE gige;
    ASSERT_TRUE(gige.find());

    // Unreachable form: the force-IP command goes out only for sound settings, and its packet names them.
    IPConfigGroupBox unreachable(QStringLiteral("IP Configuration"));
    unreachable.resize(480, 420);
    unreachable.setupUnreachable(gige.interfaceMap);
    unreachable.show();
    ASSERT_TRUE(unreachable.forceButton && unreachable.forceIPEdit);
    EXPECT_FALSE(unreachable.forceButton->isEnabled()); // 0.0.0.0 is nobody's address, from the start
    EXPECT_TRUE(unreachable.problemLabel->isVisibleTo(&unreachable));
    unreachable.forceIPEdit->setText(QStringLiteral("192.168.20.30"));
    unreachable.forceSubnetEdit->setText(QStringLiteral("255.255.255.0"));
    unreachable.forceGatewayEdit->setText(QStringLiteral("192.168.21.1"));
    EXPECT_FALSE(unreachable.forceButton->isEnabled());
    EXPECT_TRUE(unreachable.problemLabel->text().contains(QStringLiteral("outside the subnet")));
    unreachable.forceGatewayEdit->setText(QStringLiteral("192.168.20.1"));
    EXPECT_TRUE(unreachable.forceButton->isEnabled());
    EXPECT_FALSE(unreachable.problemLabel->isVisibleTo(&unreachable));
    screenshot(&unreachable, QStringLiteral("dialogs_ip_unreachable"));

    testsupport::UdpListener listener;
    ASSERT_TRUE(vyn_test_set_gvcp_destination("127.0.0.1", listener.port()));
    {
        MessageBoxAnswerer answers;
        QTest::mousePress(unreachable.forceButton, Qt::LeftButton);
        ASSERT_TRUE(waitFor([&] { return !answers.boxes.empty(); }));
        EXPECT_EQ(answers.boxes[0].icon, QMessageBox::Information);
        EXPECT_TRUE(answers.boxes[0].text.contains(QStringLiteral("192.168.20.30")))
            << answers.boxes[0].text.toStdString();
    }
    vyn_test_set_gvcp_destination(nullptr, 0);
    const std::vector<uint8_t> packet = listener.receive();
    ASSERT_EQ(packet.size(), 64u);
    EXPECT_EQ(std::vector<uint8_t>(packet.begin() + 28, packet.begin() + 32), (std::vector<uint8_t>{192, 168, 20, 30}));
    EXPECT_FALSE(unreachable.forceButton->isEnabled());
    unreachable.close();

    // Reachable form: persistent settings, checked as a whole, applied together and read back.
    IPConfigGroupBox reachable(QStringLiteral("IP Configuration"));
    reachable.resize(480, 420);
    ASSERT_TRUE(waitFor([&] { // the camera process may miss a request on a busy machine
        reachable.clearRows();
        return reachable.setupReachable(gige.device);
    }));
    reachable.show();
    ASSERT_TRUE(reachable.applyButton && reachable.persistentIPEnableBox);
    reachable.persistentIPEnableBox->setChecked(true);
    EXPECT_TRUE(reachable.persistentIPEdit->isEnabled());
    reachable.persistentIPEdit->setText(QStringLiteral("192.168.9.20"));
    reachable.persistentSubnetEdit->setText(QStringLiteral("255.255.255.0"));
    reachable.persistentGatewayEdit->setText(QStringLiteral("010.1.1.1"));
    EXPECT_FALSE(reachable.applyButton->isEnabled());
    reachable.persistentGatewayEdit->setText(QStringLiteral("192.168.9.1"));
    EXPECT_TRUE(reachable.applyButton->isEnabled());
    screenshot(&reachable, QStringLiteral("dialogs_ip_reachable"));
    {
        MessageBoxAnswerer answers;
        QTest::mousePress(reachable.applyButton, Qt::LeftButton);
        ASSERT_TRUE(waitFor([&] { return !answers.boxes.empty(); }));
        EXPECT_EQ(answers.boxes[0].icon, QMessageBox::Information) << answers.boxes[0].text.toStdString();
        EXPECT_TRUE(answers.boxes[0].text.contains(QStringLiteral("Persistent IP address: 192.168.9.20")))
            << answers.boxes[0].text.toStdString();
        EXPECT_TRUE(answers.boxes[0].text.contains(QStringLiteral("Persistent default gateway: 192.168.9.1")));
    }
    EXPECT_FALSE(reachable.applyButton->isEnabled());
    // Opened again, the form shows what the camera holds, so that a second Apply writes no zeros.
    {
        IPConfigGroupBox reopened(QStringLiteral("IP Configuration"));
        ASSERT_TRUE(waitFor([&] {
            reopened.clearRows();
            return reopened.setupReachable(gige.device);
        }));
        EXPECT_TRUE(reopened.persistentIPEnableBox->isChecked());
        EXPECT_EQ(reopened.persistentIPEdit->text(), QStringLiteral("192.168.9.20"));
        EXPECT_EQ(reopened.persistentSubnetEdit->text(), QStringLiteral("255.255.255.0"));
        EXPECT_EQ(reopened.persistentGatewayEdit->text(), QStringLiteral("192.168.9.1"));
    }
    // Clearing "Enable Persistent IP" makes the addresses irrelevant.
    reachable.persistentIPEnableBox->setChecked(false);
    EXPECT_FALSE(reachable.persistentIPEdit->isEnabled());
    EXPECT_TRUE(reachable.applyButton->isEnabled());
}

// Apply as the user presses it, first on a camera nobody else had, then right after another connection of this
// program let go of the camera and the camera went silent: that connection's end waits out the transport's retries,
// and the Apply's open waits for it. The panel answers all along with Apply disabled, and tells the camera's
// settings once the camera answers again.
TEST_F(DialogTest, ApplyWaitsForTheCamerasLastConnectionWhileThePanelAnswers)
{
    if (!testsupport::FakeGigECamera::available())
        GTEST_SKIP() << "arv-fake-gv-camera-0.8 is not installed";
    // The earlier tests' camera work has ended: it would hold the pool's threads, and their cameras' names.
    ASSERT_TRUE(dialogs::cameraPool().waitForDone(60000 * testsupport::slowdownFactor()));
    FakeGigE gige;
    ASSERT_TRUE(gige.find());
    IPConfigGroupBox panel(QStringLiteral("IP Configuration"));
    panel.resize(480, 420);
    ASSERT_TRUE(waitFor([&] {
        panel.clearRows();
        return panel.setupReachable(gige.device);
    }));
    panel.show();
    // Sound settings whatever the camera held: the addresses are not written.
    panel.persistentIPEnableBox->setChecked(true);
    panel.persistentIPEnableBox->setChecked(false);
    const auto press = [&](MessageBoxAnswerer& answers) {
        EXPECT_TRUE(panel.applyButton->isEnabled());
        QTest::mousePress(panel.applyButton, Qt::LeftButton);
        EXPECT_TRUE(panel.isApplying());
        EXPECT_FALSE(panel.applyButton->isEnabled()) << "Apply is taken once";
        EXPECT_TRUE(answers.boxes.empty());
    };
    const auto told = [](const MessageBoxAnswerer& answers) {
        return answers.boxes.empty() ? std::string() : answers.boxes.front().text.toStdString();
    };
    ASSERT_TRUE(gige.camera.waitUntilReleased()); // the panel's read has ended
    {
        MessageBoxAnswerer answers;
        press(answers);
        ASSERT_TRUE(waitFor([&] { return !answers.boxes.empty(); }, 60000 * testsupport::slowdownFactor()));
        EXPECT_EQ(answers.boxes[0].icon, QMessageBox::Information) << told(answers);
        EXPECT_TRUE(answers.boxes[0].text.contains(QStringLiteral("Persistent IP: off"))) << told(answers);
    }
    EXPECT_FALSE(panel.isApplying());
    EXPECT_FALSE(panel.applyButton->isEnabled()) << "the applied settings stand until they change";

    panel.persistentIPEnableBox->setChecked(true);
    panel.persistentIPEnableBox->setChecked(false);
    gige.silenceAfterAConnection();
    testsupport::GuiWatch watch(testsupport::guiPatience());
    watch.step("Apply while the camera's last connection ends");
    MessageBoxAnswerer answers;
    press(answers);
    // Silent for a while, well within the transport's retries of that end (seconds): the open cannot end before.
    const auto silence = std::chrono::milliseconds(1500);
    const auto pressed = std::chrono::steady_clock::now();
    testsupport::Thaw thaw(gige.camera, silence);
    const auto asked = watch.asked();
    ASSERT_TRUE(waitFor([&] { return watch.answeredSince(asked); }, 5000)) << "the panel stopped answering";
    EXPECT_TRUE(panel.isApplying());
    EXPECT_TRUE(answers.boxes.empty()) << told(answers);
    screenshot(&panel, QStringLiteral("dialogs_ip_applying"));
    ASSERT_TRUE(waitFor([&] { return !answers.boxes.empty(); }, 60000 * testsupport::slowdownFactor()));
    const auto took = std::chrono::steady_clock::now() - pressed;
    std::cout << "Apply told after " << std::chrono::duration_cast<std::chrono::milliseconds>(took).count()
              << " ms; longest wait for the panel "
              << std::chrono::duration_cast<std::chrono::milliseconds>(watch.longest()).count() << " ms\n";
    EXPECT_GE(took, silence) << "told before the camera answered again";
    EXPECT_EQ(answers.boxes[0].icon, QMessageBox::Information) << told(answers);
    EXPECT_TRUE(answers.boxes[0].text.contains(QStringLiteral("Persistent IP: off"))) << told(answers);
    EXPECT_FALSE(panel.isApplying());
    EXPECT_LT(watch.longest(), testsupport::guiPatience() / 2) << "the panel stopped answering";
    EXPECT_TRUE(watch.stalls().empty());
}
