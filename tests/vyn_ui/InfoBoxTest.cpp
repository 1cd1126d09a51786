// The description of a feature in the information box, and the value texts it shares with the controls.
#include "UiTestSupport.h"

#include "vyn_ui/PropertyDescription.h"
#include "vyn_ui/PropertyInfoBox.h"

#include "vyn/PropEnumeration.h"
#include "vyn/PropString.h"

#include <QTextBlock>

using namespace vyn::ui;

// Checks how feature values become text and how a feature is described in the information box. The
// value texts are compared directly, without a camera. The fixture shows a named feature of the
// test camera in one box and hands back its HTML or plain text, which the tests search for
// expected and unwanted phrases. A test that needs a certain device state sets it first and then
// asks for the description, since the box is filled at that moment.
TEST(ValueText, ShowsEachIntegerRepresentation)
{
    struct Case {
        int64_t value;
        int representation;
        const char* text;
    };
    // The address rows are read byte by byte from the top: 0xC0A80001 is C0, A8, 00, 01, hence
    // 192.168.0.1. The leading 00 of the six-byte value has to stay visible.
    for (const auto& c :
         {Case{0x0012ABCDEF01ll, 6, "00:12:ab:cd:ef:01"}, Case{0xC0A80001ll, 5, "192.168.0.1"}, Case{5, 2, "True"},
          Case{0, 2, "False"}, Case{255, 4, "0xff"}, Case{-42, 0, "-42"}, Case{7, 3, "7"}})
        EXPECT_EQ(propertyValueText(c.value, c.representation), c.text) << c.text;
}

class InfoBoxTest : public UiCameraTest {
protected:
    // Fixes the locale before the text is built, so that number formats such as 1.250E+08 do not
    // depend on the machine running the test. The box is reused, so each call replaces the
    // previous description.
    QString describe(const char* feature)
    {
        box.setLocale(QLocale::c());
        box.showProperty(features().find(feature));
        return box.toHtml();
    }
    QString plain(const char* feature)
    {
        describe(feature);
        return box.toPlainText();
    }
    PropertyInfoBox box;
};

TEST_F(InfoBoxTest, DescribesEachKindWithItsDetails)
{
    struct Case {
        const char* feature;
        std::vector<const char*> present;
        std::vector<const char*> absent;
    };
    const Case cases[] = {
        {"Gain",
         {"Gain\nAmplification of the video signal in dB.", "Access: Readable, Writable", "Type: Float", "Unit: dB",
          "Minimum: 0", "Maximum: 48"},
         {"Valid Value Set"}},
        {"DeviceTemperature", {"Access: Read-Only", "Type: Float", "Unit: C", "Value: "}, {"Minimum", "Maximum"}},
        {"Width", {"Type: Integer", "Unit: px", "Increment: 8"}, {}},
        {"BinningHorizontal", {"Valid Value Set: 1, 2, 4"}, {"Increment"}},
        {"GevMACAddress", {"Value: 00:12:ab:cd:ef:01"}, {"Minimum"}},
        {"GevSCDA", {"Value: 192.168.0.1", "Minimum: 0", "Maximum: 4294967295"}, {}},
        {"UserOutputValueAll", {"Value: 0x0", "Maximum: 255"}, {}},
        {"DeviceClockFrequency", {"Value: 1.250E+08"}, {}},
        {"ReverseX", {"Type: Boolean", "Value: False"}, {}},
        {"DeviceUserID", {"Type: String", "Maximum Length: 16"}, {}},
        {"DeviceVendorName", {"Value: Vantrel"}, {"Maximum Length"}},
        {"DeviceReset", {"DeviceReset", "Access: Readable, Writable"}, {"Type:"}},
        {"ImageFormatControl", {"Type: Category"}, {}},
    };
    for (const auto& c : cases) {
        const QString text = plain(c.feature);
        // The phrases are matched as substrings: "Maximum: 48" would also be found in "Maximum:
        // 480".
        for (const char* p : c.present)
            EXPECT_TRUE(text.contains(p)) << c.feature << ": " << p << "\n" << text.toStdString();
        for (const char* a : c.absent)
            EXPECT_FALSE(text.contains(a)) << c.feature << ": " << a << "\n" << text.toStdString();
    }
}

TEST_F(InfoBoxTest, EnumerationsListAvailableAndUnavailableEntriesByName)
{
    auto map = features();
    map.findEnumeration("TriggerMode").setValue("On");
    QString text = plain("PixelFormat");
    EXPECT_TRUE(text.contains("Type: Enumeration"));
    EXPECT_TRUE(text.contains("Possible Values: ")) << text.toStdString();
    EXPECT_FALSE(text.contains("Unavailable Values"));
    text = plain("TriggerMode");
    EXPECT_TRUE(text.contains("Value: On"));
    EXPECT_TRUE(text.contains("Possible Values: Off, On"));
}

TEST_F(InfoBoxTest, LockedFeaturesSayLockedAndDeviceTextsAreNotMarkup)
{
    auto map = features();
    map.findEnumeration("GainAuto").setValue("Continuous");
    EXPECT_TRUE(plain("Gain").contains("Access: Readable, Locked"));

    // If the box took the value for markup, toPlainText() would return it without the tags.
    // Finding them in the plain text shows that they were escaped.
    map.findString("DeviceUserID").setValue("a@b <i>x</i>");
    const QString text = plain("DeviceUserID");
    EXPECT_TRUE(text.contains("Value: a@b <i>x</i>")) << text.toStdString();
}

TEST_F(InfoBoxTest, FormattingIsTheSameForEveryDescription)
{
    describe("Gain");
    EXPECT_EQ(box.textInteractionFlags(), Qt::NoTextInteraction);
    EXPECT_TRUE(box.isReadOnly());
    EXPECT_EQ(box.styleSheet(), "QTextEdit {font-size: 13px;}");
    QTextBlock block = box.document()->begin();
    EXPECT_EQ(block.blockFormat().lineHeight(), 160);
    block = block.next();
    ASSERT_TRUE(block.isValid());
    EXPECT_EQ(block.blockFormat().lineHeight(), 120);

    // A feature of a closed device: the failure's text, formatted alike.
    auto width = features().find("Width");
    // The feature is looked up while the device is still open, so the failure arises in
    // showProperty() and not in the search. The missing "Type:" shows that no half-built
    // description is left standing.
    grabber->deviceClose();
    box.showProperty(width);
    EXPECT_FALSE(box.toPlainText().isEmpty());
    EXPECT_FALSE(box.toPlainText().contains("Type:"));
    EXPECT_EQ(box.document()->begin().blockFormat().lineHeight(), 160);
}
