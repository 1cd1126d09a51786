// The process's interfaces, the interface maps, and which devices are open.
#include "Api.h"
#include "Device.h"
#include "gige/ForceIp.h"
#include "gige/ReadRegisters.h"
#include "virtual/VirtualConfig.h"
#include "virtual/VirtualFirmware.h"
#include "virtual/VirtualInterface.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <set>

namespace vyncore {

std::vector<std::shared_ptr<Interface>> aravisInterfaces(); // aravis/AravisInterface.cpp

void Device::refuseAccessOnceLost(const std::shared_ptr<PropertyContext>& device)
{
    device->beforeWrite = [this] {
        if (isLost())
            fail(VYN_ERROR_DEVICE_INVALID, "The device was lost");
    };
    std::lock_guard lock(lostMutex_);
    features_ = device;
    if (isLost())
        device->markLost();
}

CategoryProperty* Device::addDriverInformation(PropertyContext& driver, const std::string& version)
{
    auto* info = driver.category("DriverInformation", nullptr, "Driver Information");
    auto* p = driver.add<StringProperty>("DriverVersion");
    p->value = version;
    p->readOnly = true;
    p->displayName = "Driver Version";
    driver.place(info, p);
    return info;
}

std::vector<std::shared_ptr<Interface>> allInterfaces()
{
    static auto virtualItf = std::make_shared<VirtualInterface>();
    std::vector<std::shared_ptr<Interface>> out{virtualItf};
    if (currentVirtualSetup().aravis)
        for (auto& i : aravisInterfaces())
            out.push_back(i);
    return out;
}

namespace {
std::mutex g_openMutex;
std::condition_variable g_openCv;
std::set<std::string> g_open;
std::set<std::string> g_closing; // also in g_open
} // namespace

bool claimDevice(const std::string& uniqueName)
{
    std::unique_lock lock(g_openMutex);
    // A camera's control channel is taken by one connection at a time: a new one made while the old still
    // ends would be refused by the camera. That end always ends: it talks to the camera within the transport's
    // retries, then frees the camera's description, which takes seconds for a large one on a loaded computer.
    // A wait of any fixed length took a slow end for the camera being open elsewhere; the process's exit waits
    // for the end in the same way.
    g_openCv.wait(lock, [&] { return !g_closing.count(uniqueName); });
    return g_open.insert(uniqueName).second;
}

void unclaimDevice(const std::string& uniqueName)
{
    {
        std::lock_guard lock(g_openMutex);
        g_open.erase(uniqueName);
        g_closing.erase(uniqueName);
    }
    g_openCv.notify_all();
}

void markClosing(const std::string& uniqueName)
{
    std::lock_guard lock(g_openMutex);
    if (g_open.count(uniqueName))
        g_closing.insert(uniqueName);
}

namespace {
struct Subnet {
    int64_t address, mask;
    std::string interfaceName; // the host's network interface that has the address
    unsigned flags = 0;        // that interface's IFF_ flags
};

// The host's IPv4 subnets, for telling whether a camera can be reached from this computer.
std::vector<Subnet> hostSubnets()
{
    std::vector<Subnet> subnets;
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) == 0) {
        for (ifaddrs* i = list; i; i = i->ifa_next)
            if (i->ifa_addr && i->ifa_netmask && i->ifa_addr->sa_family == AF_INET)
                subnets.push_back({int64_t(ntohl(reinterpret_cast<sockaddr_in*>(i->ifa_addr)->sin_addr.s_addr)),
                                   int64_t(ntohl(reinterpret_cast<sockaddr_in*>(i->ifa_netmask)->sin_addr.s_addr)),
                                   i->ifa_name ? i->ifa_name : "", i->ifa_flags});
        freeifaddrs(list);
    }
    return subnets;
}

const Subnet* subnetHolding(const std::vector<Subnet>& subnets, int64_t address)
{
    for (const Subnet& n : subnets)
        if ((address & n.mask) == (n.address & n.mask))
            return &n;
    return nullptr;
}

// The MTU the host's network interface has now (it may change while the map lives).
int64_t interfaceMtu(const std::string& name)
{
    ifreq request{};
    if (name.empty() || name.size() >= sizeof(request.ifr_name))
        fail(VYN_ERROR_NOT_FOUND, "No network interface named '" + name + "'");
    name.copy(request.ifr_name, name.size());
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        fail(VYN_ERROR_INTERNAL, "No socket to ask for the MTU of '" + name + "'");
    const int result = ::ioctl(fd, SIOCGIFMTU, &request);
    ::close(fd);
    if (result != 0)
        fail(VYN_ERROR_NOT_FOUND, "The MTU of '" + name + "' cannot be read");
    return request.ifr_mtu;
}

int64_t ipv4(const std::string& text)
{
    in_addr a{};
    return inet_pton(AF_INET, text.c_str(), &a) == 1 ? int64_t(ntohl(a.s_addr)) : 0;
}

// The host's network interfaces that reach the listed cameras: those whose subnets hold a camera's address. With no
// camera reached, those a discovery asks (up, not point to point), loopback only where there is no other.
std::vector<std::string> adaptersReaching(const std::vector<Subnet>& subnets,
                                          const std::vector<std::shared_ptr<DeviceDescriptor>>& devices)
{
    std::set<std::string> names;
    for (const auto& d : devices)
        if (const Subnet* n = subnetHolding(subnets, ipv4(d->address)))
            names.insert(n->interfaceName);
    for (const unsigned loopback : {0u, unsigned(IFF_LOOPBACK)}) {
        if (!names.empty())
            break;
        for (const Subnet& n : subnets)
            if ((n.flags & IFF_UP) && !(n.flags & IFF_POINTOPOINT) && (n.flags & IFF_LOOPBACK) == loopback)
                names.insert(n.interfaceName);
    }
    return {names.begin(), names.end()};
}

// "00:11:22:33:44:55" (or with dashes) as a number; 0 for a text that is none.
int64_t macAddress(const std::string& text)
{
    unsigned b[6];
    char sep[5];
    if (std::sscanf(text.c_str(), "%2x%c%2x%c%2x%c%2x%c%2x%c%2x", &b[0], &sep[0], &b[1], &sep[1], &b[2], &sep[2], &b[3],
                    &sep[3], &b[4], &sep[4], &b[5]) != 11)
        return 0;
    int64_t v = 0;
    for (unsigned x : b)
        v = (v << 8) | x;
    return v;
}

void addSubnets(PropertyContext& ctx, CategoryProperty* cat, const std::vector<Subnet>& subnets)
{
    if (subnets.empty())
        return;
    auto* sel = ctx.add<IntegerProperty>("GevInterfaceSubnetSelector");
    sel->min = 0, sel->max = int64_t(subnets.size()) - 1;
    sel->displayName = "Subnet Selector";
    ctx.place(cat, sel);
    auto value = [&](const char* name, const char* display, int64_t Subnet::*field) {
        auto* p = ctx.add<IntegerProperty>(name);
        p->getFn = [sel, subnets, field] { return subnets.at(size_t(sel->value)).*field; };
        p->readOnly = true;
        p->min = 0, p->max = 0xFFFFFFFFll;
        p->representation = VYN_PROPINTREP_IPV4ADDRESS;
        p->displayName = display;
        ctx.place(cat, p);
    };
    value("GevInterfaceSubnetIPAddress", "Subnet IP Address", &Subnet::address);
    value("GevInterfaceSubnetMask", "Subnet Mask", &Subnet::mask);
}
// The temporary address, mask and gateway for the selected camera, and the command that sends them.
void addForceIp(PropertyContext& ctx, CategoryProperty* cat, IntegerProperty* selector, std::function<uint64_t()> mac)
{
    auto address = [&](const char* name, const char* display) {
        auto* p = ctx.add<IntegerProperty>(name);
        p->representation = VYN_PROPINTREP_IPV4ADDRESS;
        p->min = 0, p->max = 0xFFFFFFFFll;
        p->availableFn = selector->availableFn;
        p->displayName = display;
        ctx.place(cat, p);
        return p;
    };
    auto* ip = address("GevDeviceForceIPAddress", "Force IP Address");
    auto* mask = address("GevDeviceForceSubnetMask", "Force Subnet Mask");
    auto* gateway = address("GevDeviceForceGateway", "Force Default Gateway");
    auto* force = ctx.add<CommandProperty>("GevDeviceForceIP");
    force->displayName = "Force IP";
    force->description = "Sends the force-IP command with the three settings above to the selected device.";
    force->availableFn = selector->availableFn;
    force->executeFn = [ip, mask, gateway, mac] {
        ForceIpRequest r{mac(), uint32_t(ip->get()), uint32_t(mask->get()), uint32_t(gateway->get())};
        if (std::string problem = ipSettingsProblem(r.address, r.mask, r.gateway); !problem.empty())
            fail(VYN_ERROR_PROPERTY_VALUE_INVALID, problem);
        sendForceIp(r);
    };
    ctx.place(cat, force);
}
} // namespace

std::shared_ptr<PropertyContext> Interface::propertyMap(const std::vector<std::shared_ptr<DeviceDescriptor>>& devices)
{
    auto ctx = std::make_shared<PropertyContext>();
    auto* info = ctx->category("InterfaceInformation", nullptr, "Interface Information");
    auto* name = ctx->add<StringProperty>("InterfaceDisplayName");
    name->value = displayName;
    name->readOnly = true;
    name->displayName = "Interface Display Name";
    ctx->place(info, name);

    auto* devCat = ctx->category("DeviceEnumeration", nullptr, "Device Enumeration");
    auto* sel = ctx->add<IntegerProperty>("DeviceSelector");
    sel->min = 0;
    sel->max = devices.empty() ? 0 : int64_t(devices.size()) - 1;
    sel->availableFn = [n = devices.size()] { return n > 0; };
    sel->displayName = "Device Selector";
    sel->description = "Selects which device the device features describe.";
    sel->streamable = false;
    ctx->place(devCat, sel);
    auto current = [sel, devices]() -> const DeviceDescriptor& { return *devices.at(size_t(sel->value)); };
    auto text = [&](const char* n, const char* display, std::string DeviceDescriptor::*field) {
        auto* p = ctx->add<StringProperty>(n);
        p->getFn = [current, field] { return current().*field; };
        p->availableFn = sel->availableFn;
        p->readOnly = true;
        p->displayName = display;
        ctx->place(devCat, p);
    };
    text("DeviceVendorName", "Vendor Name", &DeviceDescriptor::vendor);
    text("DeviceModelName", "Model Name", &DeviceDescriptor::model);
    text("DeviceSerialNumber", "Serial Number", &DeviceDescriptor::serial);
    text("DeviceVersion", "Device Version", &DeviceDescriptor::version);
    text("DeviceUserID", "Device User ID", &DeviceDescriptor::userId);
    auto* reach = ctx->add<EnumProperty>("DeviceReachableStatus");
    ctx->addEntry(reach, "Reachable", 0, "Reachable");
    ctx->addEntry(reach, "NotReachable", 1, "Not Reachable");
    reach->readOnly = true;
    reach->availableFn = sel->availableFn;
    reach->getFn = [current]() -> int64_t { return current().reachable ? 0 : 1; };
    reach->displayName = "Device Reachable Status";
    ctx->place(devCat, reach);
    if (tlType == VYN_TLTYPE_GIGEVISION) {
        // A camera outside every subnet of this computer answers broadcasts only, not the control channel.
        auto subnets = hostSubnets();
        reach->getFn = [current, subnets]() -> int64_t {
            if (subnetHolding(subnets, ipv4(current().address)))
                return 0;
            return subnets.empty() ? 0 : 1;
        };
        // Of the interface, not of the selected camera: every camera of the list shares it. The MTUs are read when
        // asked (an adapter's may change while the map lives); where the adapters differ, the smallest is the
        // packet size that all of them carry, and the other feature names each.
        const std::vector<std::string> adapters = adaptersReaching(subnets, devices);
        auto adapterMtus = [adapters] {
            std::vector<std::pair<std::string, int64_t>> mtus;
            for (const std::string& a : adapters)
                try {
                    mtus.emplace_back(a, interfaceMtu(a));
                } catch (const Error&) {
                    // gone since the list was made: it reaches nothing now
                }
            return mtus;
        };
        auto* mtu = ctx->add<IntegerProperty>("MaximumTransmissionUnit");
        mtu->readOnly = true;
        mtu->min = 0, mtu->max = INT32_MAX;
        mtu->unit = "B";
        mtu->displayName = "Maximum Transmission Unit";
        mtu->description = "The MTU of this computer's network interface that reaches the cameras; the smallest "
                           "where several reach them with different MTUs.";
        mtu->getFn = [adapterMtus]() -> int64_t {
            const auto mtus = adapterMtus();
            if (mtus.empty())
                fail(VYN_ERROR_NOT_FOUND, "No network interface of this computer reaches the cameras");
            int64_t smallest = mtus.front().second;
            for (const auto& m : mtus)
                smallest = std::min(smallest, m.second);
            return smallest;
        };
        ctx->place(info, mtu);
        auto* each = ctx->add<StringProperty>("MaximumTransmissionUnitByAdapter");
        each->readOnly = true;
        each->displayName = "Maximum Transmission Unit by Adapter";
        each->description = "Each network interface that reaches the cameras with its MTU, while their MTUs differ.";
        each->availableFn = [adapterMtus] {
            const auto mtus = adapterMtus();
            return std::any_of(mtus.begin(), mtus.end(), [&](const auto& m) { return m.second != mtus[0].second; });
        };
        each->getFn = [adapterMtus] {
            std::string text;
            for (const auto& [name, value] : adapterMtus())
                text += (text.empty() ? "" : ", ") + name + " " + std::to_string(value);
            return text;
        };
        ctx->place(info, each);
        auto address = [&](const char* n, const char* display, int32_t representation, int64_t max,
                           std::function<int64_t()> get) {
            auto* p = ctx->add<IntegerProperty>(n);
            p->representation = representation;
            p->readOnly = true;
            p->min = 0, p->max = max;
            p->availableFn = sel->availableFn;
            p->displayName = display;
            p->getFn = std::move(get);
            ctx->place(devCat, p);
        };
        address("GevDeviceIPAddress", "Device IP Address", VYN_PROPINTREP_IPV4ADDRESS, 0xFFFFFFFFll,
                [current] { return ipv4(current().address); });
        address("GevDeviceMACAddress", "Device MAC Address", VYN_PROPINTREP_MACADDRESS, 0xFFFFFFFFFFFFll,
                [current] { return macAddress(current().mac); });
        // What the camera's bootstrap registers hold, read over GVCP: no open and no control are needed, so they
        // are there for a camera that another program uses too. Only a camera in one of this computer's subnets
        // answers a unicast request.
        auto bootstrap = [current, reach](uint32_t reg) -> int64_t {
            if (reach->getFn() != 0)
                fail(VYN_ERROR_DEVICE_ERROR, "The camera is outside this computer's subnets");
            const auto answer = readRegisters(uint32_t(ipv4(current().address)), 3956, {reg}, 250, 2);
            if (!answer)
                fail(VYN_ERROR_TIMEOUT, "The camera does not answer");
            if (answer->status != 0 || answer->values.size() != 1)
                fail(VYN_ERROR_DEVICE_ERROR, "The camera refused to read its register");
            return answer->values[0];
        };
        struct Register {
            const char* name;
            const char* display;
            uint32_t address;
        };
        for (const Register& r : {Register{"GevDeviceSubnetMask", "Device Subnet Mask", 0x0034},
                                  Register{"GevDeviceGateway", "Device Gateway", 0x0044},
                                  Register{"GevDevicePersistentIPAddress", "Device Persistent IP Address", 0x064C},
                                  Register{"GevDevicePersistentSubnetMask", "Device Persistent Subnet Mask", 0x065C},
                                  Register{"GevDevicePersistentGateway", "Device Persistent Gateway", 0x066C}})
            address(r.name, r.display, VYN_PROPINTREP_IPV4ADDRESS, 0xFFFFFFFFll,
                    [bootstrap, a = r.address] { return bootstrap(a); });
        addSubnets(*ctx, info, subnets);
        addForceIp(*ctx, devCat, sel, [current] { return uint64_t(macAddress(current().mac)); });
    }
    if (tlType == VYN_TLTYPE_VIRTUAL) {
        addVirtualFirmwareFeatures(*ctx, devCat, sel, current);
        watchVirtualFirmware(ctx, devices);
    }
    for (Property* p : ctx->features())
        p->streamable = false;
    return ctx;
}

} // namespace vyncore
