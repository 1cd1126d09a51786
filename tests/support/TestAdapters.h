// Network adapters that a test adds to its own network namespace, to see what the program makes of the computer's
// adapters.
#pragma once

#include <cstdlib>
#include <string>
#include <vector>

namespace testsupport {

// Network adapters of the test's own: only in a network namespace of this process's own (never the computer's),
// and only where it may add them (root there). Removed with the object.
struct TestAdapters {
    std::vector<std::string> names;
    TestAdapters() = default;
    TestAdapters(const TestAdapters&) = delete;
    TestAdapters& operator=(const TestAdapters&) = delete;
    static bool privateNetwork()
    {
        const char* set = std::getenv("VANTREL_PRIVATE_NETWORK"); // by tests/support/private-network.sh
        return set && std::string(set) == "1";
    }
    static bool ip(const std::string& args)
    {
        return std::system(("env -u LD_PRELOAD ip " + args + " >/dev/null 2>&1").c_str()) == 0;
    }
    bool add(const std::string& name, const std::string& address, int mtu)
    {
        // A pair whose other end has no address: the adapter reaches nothing but the computer's own address on it,
        // where a fake camera may serve.
        if (!ip("link add " + name + " type veth peer name " + name + "p"))
            return false;
        names.push_back(name);
        return ip("addr add " + address + " dev " + name) && setMtu(name, mtu) && ip("link set " + name + " up") &&
               ip("link set " + name + "p up");
    }
    bool setMtu(const std::string& name, int mtu) { return ip("link set " + name + " mtu " + std::to_string(mtu)); }
    ~TestAdapters()
    {
        for (const std::string& n : names)
            ip("link del " + n);
    }
};

} // namespace testsupport
