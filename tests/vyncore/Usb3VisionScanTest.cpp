// Finding the USB3 Vision cameras this process may not open, on a bus made of data.
#include "usb/Usb3VisionScan.h"

#include <gtest/gtest.h>

#include <map>

namespace {

using vyncore::UsbBus;
using vyncore::UsbInterfaceClass;

constexpr int kAccess = -3, kNoDevice = -4, kIo = -1;
const UsbInterfaceClass kU3vControl{0xEF, 0x05}, kIad{0xEF, 0x02}, kVideo{0x0E, 0x01}, kHub{0x09, 0x00};

struct FakeDevice {
    FakeDevice(uint16_t vendorId, uint16_t productId, std::vector<std::vector<UsbInterfaceClass>> configurations,
               int openResult, std::string location, std::map<std::string, std::string> deviceTexts = {},
               int descriptorResult = 0, std::vector<int> configResults = {})
        : vid(vendorId), pid(productId), configs(std::move(configurations)), open(openResult), at(std::move(location)),
          texts(std::move(deviceTexts)), descriptorResult(descriptorResult), configResults(std::move(configResults))
    {
    }
    uint16_t vid, pid;
    std::vector<std::vector<UsbInterfaceClass>> configs; // per configuration
    int open;                                            // what opening it gives
    std::string at;                                      // its location
    std::map<std::string, std::string> texts;
    int descriptorResult;
    std::vector<int> configResults; // per configuration; missing: 0
};

class FakeBus : public UsbBus {
public:
    explicit FakeBus(std::vector<FakeDevice> devices, int listResult = 0)
        : devices_(std::move(devices)), listResult_(listResult)
    {
    }
    // Hands out the addresses of the elements of devices_ as handles, so the vector must not
    // change while a scan runs. The list is filled even when listResult_ is a failure: a scan that
    // ignored the result would still find cameras.
    int deviceList(std::vector<Device>& out) override
    {
        for (const auto& d : devices_)
            out.push_back(&d);
        return listResult_;
    }
    int deviceDescriptor(Device device, uint16_t& vendorId, uint16_t& productId, uint8_t& configurations) override
    {
        // The ids and the configuration count are written even when the result is a failure, so
        // the scan has to check the result and not the values.
        const FakeDevice& d = of(device);
        vendorId = d.vid, productId = d.pid, configurations = uint8_t(d.configs.size());
        return d.descriptorResult;
    }
    int configInterfaces(Device device, uint8_t index, std::vector<UsbInterfaceClass>& out) override
    {
        const FakeDevice& d = of(device);
        // configResults may be shorter than configs; a configuration beyond its end reads
        // normally. On a failure out is left as it was.
        if (index < d.configResults.size() && d.configResults[index] != 0)
            return d.configResults[index];
        // at() throws when the scan asks for an index past the configuration count, which fails
        // the test.
        out = d.configs.at(index);
        return 0;
    }
    std::string location(Device device) override { return of(device).at; }
    int tryOpen(Device device) override
    {
        // Counted whatever the result, so a test can tell a device that was skipped from one that
        // was tried.
        ++opens;
        return of(device).open;
    }
    std::string deviceText(Device device, const char* which) override
    {
        const auto& texts = of(device).texts;
        const auto it = texts.find(which);
        return it == texts.end() ? std::string() : it->second;
    }
    int opens = 0;

private:
    static const FakeDevice& of(Device device) { return *static_cast<const FakeDevice*>(device); }
    std::vector<FakeDevice> devices_;
    int listResult_;
};

} // namespace

TEST(Usb3VisionScanTest, ListsOnlyUsb3VisionCamerasThatCannotBeOpened)
{
    const std::map<std::string, std::string> texts = {
        {"manufacturer", "Acme Vision"}, {"product", "AV-2000"}, {"serial", "0042"}};
    // Besides the open results, the rows vary where the control interface sits: after another
    // interface at 2-1.4, in the second configuration at 3-2, and behind an unreadable
    // configuration at 3-5.
    FakeBus bus({
        {0x1d6b, 0x0003, {{kHub}}, kAccess, "2"},                                   // root hub
        {0x1ab2, 0x0001, {{kU3vControl}}, 0, "2-1"},                                // Aravis opens it
        {0x1ab2, 0x0002, {{kIad, kU3vControl}}, kAccess, "2-1.4", texts},           // no udev rule
        {0x046d, 0x0825, {{kIad, kVideo}}, kAccess, "1-3"},                         // a webcam
        {0x2e03, 0x0001, {{kVideo}, {kU3vControl}}, kIo, "3-2"},                    // second configuration
        {0x2e03, 0x0002, {{kU3vControl}}, kNoDevice, "3-3"},                        // unplugged meanwhile
        {0x2e03, 0x0003, {{kU3vControl}}, kAccess, "3-4", {}, kIo},                 // descriptor unreadable
        {0x2e03, 0x0004, {{kHub}, {kU3vControl}}, kAccess, "3-5", {}, 0, {kIo, 0}}, // first config unreadable
        {0x2e03, 0x0005, {{kU3vControl}}, kAccess, "3-6", {}, 0, {kIo}},            // its only config unreadable
    });
    const auto cameras = vyncore::unopenableUsb3VisionCameras(bus);
    // Left over are 2-1.4, 3-2 and 3-5, in bus order. 3-3 is tried too, but kNoDevice means it is
    // gone, not that it is barred.
    ASSERT_EQ(cameras.size(), 3u);
    EXPECT_EQ(cameras[0].vendorId, 0x1ab2);
    EXPECT_EQ(cameras[0].productId, 0x0002);
    EXPECT_EQ(cameras[0].location, "2-1.4");
    EXPECT_EQ(cameras[0].manufacturer, "Acme Vision");
    EXPECT_EQ(cameras[0].product, "AV-2000");
    EXPECT_EQ(cameras[0].serial, "0042");
    EXPECT_EQ(cameras[0].openError, kAccess);
    EXPECT_EQ(cameras[1].location, "3-2");
    EXPECT_EQ(cameras[1].openError, kIo);
    EXPECT_TRUE(cameras[1].product.empty());
    EXPECT_EQ(cameras[2].location, "3-5");
    // The five are 2-1, 2-1.4, 3-2, 3-3 and 3-5.
    EXPECT_EQ(bus.opens, 5) << "only devices with a readable USB3 Vision interface are opened";
}

TEST(Usb3VisionScanTest, ABusWithoutSuchCamerasOrUnreadableGivesNone)
{
    // The webcam's kIad shares class 0xEF with kU3vControl and differs in the subclass, so
    // matching the class alone would list it.
    FakeBus none({{0x1d6b, 0x0002, {{kHub}}, kAccess, "1"}, {0x046d, 0x0825, {{kIad, kVideo}}, kAccess, "1-3"}});
    EXPECT_TRUE(vyncore::unopenableUsb3VisionCameras(none).empty());
    FakeBus empty({});
    EXPECT_TRUE(vyncore::unopenableUsb3VisionCameras(empty).empty());
    // This device would be listed on a readable bus, so the empty result and the zero opens come
    // from kIo alone.
    FakeBus unreadable({{0x1ab2, 0x0002, {{kU3vControl}}, kAccess, "2-1"}}, kIo);
    EXPECT_TRUE(vyncore::unopenableUsb3VisionCameras(unreadable).empty());
    EXPECT_EQ(unreadable.opens, 0);
}
