/*
 * Simulates firmware updates of virtual cameras. One FirmwareSim per unique device name, fetched
 * through simOf, holds the state, and the properties added by addVirtualFirmwareFeatures read and
 * write it under its mutex. Setting the package file parses it with loadPackage; the upload
 * command then starts runUpdate on its own thread, which changes the state step by step and calls
 * notify to refresh the registered maps. A package must be chosen before the upload, and a map
 * gets these refreshes only once watchVirtualFirmware has registered it.
 */
#include "virtual/VirtualFirmware.h"

#include "Api.h"

#include <chrono>
#include <fstream>
#include <map>
#include <thread>

namespace vyncore {

namespace {

// The firmware state of one virtual device, shared by every interface map that describes it.
struct FirmwareSim {
    // Guards the other fields. It is not recursive, so a thread that holds it must not call
    // notify.
    std::mutex mutex;
    std::string state = "NotStarted";
    std::string progress;
    int64_t percent = 0;
    std::string packageFile;
    std::vector<std::string> packageModels;
    std::string outcome;
    // When not empty, it replaces the device's own model in the check against packageModels.
    std::string modelOverride;
    // Weak, because a sim stays in simOf's table and would otherwise keep maps alive that their
    // owners have dropped.
    std::vector<std::weak_ptr<PropertyContext>> maps;

    // Collects strong pointers under the lock, dropping expired maps on the way, and refreshes
    // only after releasing it: the property getters below lock the same mutex, so a refresh that
    // reads them would deadlock. The strong pointers keep each map alive until its refresh is
    // done.
    void notify()
    {
        std::vector<std::shared_ptr<PropertyContext>> alive;
        {
            std::lock_guard lock(mutex);
            for (auto it = maps.begin(); it != maps.end();)
                if (auto m = it->lock()) {
                    alive.push_back(std::move(m));
                    ++it;
                } else
                    it = maps.erase(it);
        }
        for (auto& m : alive)
            m->refresh();
    }
};

// Creates the state on first use and returns the same object for that name from then on. Entries
// are not erased, so a chosen package outlasts the map through which it was set.
std::shared_ptr<FirmwareSim> simOf(const std::string& uniqueName)
{
    static std::mutex mutex;
    static std::map<std::string, std::shared_ptr<FirmwareSim>> sims;
    std::lock_guard lock(mutex);
    auto& s = sims[uniqueName];
    if (!s)
        s = std::make_shared<FirmwareSim>();
    return s;
}

// The position in this list is the numeric value of the enum entry, so reordering changes the
// values that callers see, as well as the meaning of the getter's fallback 3.
const std::vector<std::string> kStates = {"NotStarted",
                                          "Running",
                                          "Success",
                                          "Error",
                                          "ErrorUnsupportedFirmwarePackage",
                                          "ErrorModelNotSupportedByPackage",
                                          "ErrorWritingToDevice"};

// Parses the whole file before taking the lock, so a rejected path leaves the earlier package in
// place. Unknown lines are skipped, and of several "outcome=" lines the last one counts.
void loadPackage(FirmwareSim& sim, const std::string& path)
{
    const std::string ext = ".fwpack";
    std::ifstream in(path);
    std::string line;
    // The length test must come first: for a shorter path the subtraction would wrap around and
    // compare would throw std::out_of_range.
    if (path.size() < ext.size() || path.compare(path.size() - ext.size(), ext.size(), ext) != 0 || !in ||
        !std::getline(in, line) || line.rfind("VYNFW", 0) != 0)
        fail(VYN_ERROR_PROPERTY_VALUE_INVALID, "'" + path + "' is no firmware package");
    std::vector<std::string> models;
    std::string outcome = "Success";
    while (std::getline(in, line)) {
        if (line.rfind("model=", 0) == 0)
            models.push_back(line.substr(6));
        else if (line.rfind("outcome=", 0) == 0)
            outcome = line.substr(8);
    }
    std::lock_guard lock(sim.mutex);
    sim.packageFile = path;
    sim.packageModels = std::move(models);
    sim.outcome = outcome;
}

// The update itself, on a thread of its own, in a few steps as a real transfer would report them.
void runUpdate(std::shared_ptr<FirmwareSim> sim, std::string model)
{
    // Makes each change under the lock and announces it after the release, since notify takes the
    // same mutex.
    auto set = [&](auto&& change) {
        {
            std::lock_guard lock(sim->mutex);
            change();
        }
        sim->notify();
    };
    set([&] {
        sim->state = "Running";
        sim->percent = 0;
        sim->progress = "Preparing the update";
    });
    for (int step = 1; step <= 4; ++step) {
        std::this_thread::sleep_for(std::chrono::milliseconds(40)); // the simulated transfer time
        set([&] {
            // Gives 25, 50, 75 and 100; the last value stays even when the update then ends in an
            // error.
            sim->percent = step * 25;
            sim->progress = "Writing block " + std::to_string(step) + " of 4";
        });
    }
    set([&] {
        const std::string& wanted = sim->modelOverride.empty() ? model : sim->modelOverride;
        bool held = false;
        for (const auto& m : sim->packageModels)
            held = held || m == wanted;
        // The model check goes before the outcome, so a package without the wanted model ends in
        // this error whatever its outcome line says. "Silent" leaves the state at "Running" and
        // clears the progress text.
        if (!held)
            sim->state = "ErrorModelNotSupportedByPackage";
        else if (sim->outcome != "Silent")
            sim->state = sim->outcome;
        sim->progress = sim->state == "Success" ? "Update complete" : sim->state == "Running" ? "" : "Update failed";
    });
}

} // namespace

void addVirtualFirmwareFeatures(PropertyContext& ctx, CategoryProperty* category, IntegerProperty* selector,
                                std::function<const DeviceDescriptor&()> current)
{
    // Asks for the current device at every call, so the properties follow a changed selection.
    auto sim = [current] { return simOf(current().uniqueName); };
    // A getter of one field of the selected device's state.
    auto field = [sim](auto member) {
        return [sim, member] {
            auto s = sim();
            std::lock_guard lock(s->mutex);
            return (*s).*member;
        };
    };
    auto* cat = ctx.category("FirmwareUpdate", category, "Firmware Update");
    // Copied now, so the selector's function must be set before this call.
    auto available = selector->availableFn;

    auto* state = ctx.add<EnumProperty>("FirmwareUpdateState");
    for (size_t i = 0; i < kStates.size(); ++i)
        ctx.addEntry(state, kStates[i], int64_t(i));
    state->readOnly = true;
    state->getFn = [sim]() -> int64_t {
        auto s = sim();
        std::lock_guard lock(s->mutex);
        for (size_t i = 0; i < kStates.size(); ++i)
            if (kStates[i] == s->state)
                return int64_t(i);
        // The package may name an outcome that kStates lacks; such a state reads as "Error".
        return 3;
    };
    auto* progress = ctx.add<StringProperty>("FirmwareUpdateProgress");
    progress->readOnly = true;
    progress->maxLength = 256;
    progress->getFn = field(&FirmwareSim::progress);
    auto* percent = ctx.add<IntegerProperty>("FirmwareUpdateProgressPercent");
    percent->readOnly = true;
    percent->max = 100;
    percent->getFn = field(&FirmwareSim::percent);
    auto* file = ctx.add<StringProperty>("FirmwareUpdatePackageFile");
    file->maxLength = 4096;
    file->getFn = field(&FirmwareSim::packageFile);
    file->setFn = [sim](const std::string& path) { loadPackage(*sim(), path); };
    auto* modelSel = ctx.add<IntegerProperty>("FirmwarePackageModelsSelector");
    modelSel->maxFn = [sim] {
        auto s = sim();
        std::lock_guard lock(s->mutex);
        // Three models give 2; no models give -1, which is raised to 0.
        return std::max<int64_t>(int64_t(s->packageModels.size()) - 1, 0);
    };
    auto* models = ctx.add<StringProperty>("FirmwarePackageModels");
    models->readOnly = true;
    models->getFn = [sim, modelSel] {
        auto s = sim();
        std::lock_guard lock(s->mutex);
        // The selector may still hold an index from a longer list after another package is loaded.
        // A negative value becomes huge in the cast and is refused here too.
        if (size_t(modelSel->value) >= s->packageModels.size())
            fail(VYN_ERROR_PROPERTY_NOT_AVAILABLE, "No firmware package with models was chosen");
        return s->packageModels[size_t(modelSel->value)];
    };
    auto* modelOverride = ctx.add<StringProperty>("FirmwareUpdateModelOverride");
    modelOverride->getFn = field(&FirmwareSim::modelOverride);
    modelOverride->setFn = [sim](const std::string& m) {
        auto s = sim();
        std::lock_guard lock(s->mutex);
        s->modelOverride = m;
    };
    auto* upload = ctx.add<CommandProperty>("FirmwareUpdateUpload");
    upload->executeFn = [sim, current] {
        auto s = sim();
        {
            std::lock_guard lock(s->mutex);
            if (s->state == "Running")
                fail(VYN_ERROR_INVALID_OPERATION, "A firmware update is already running");
            if (s->packageFile.empty())
                fail(VYN_ERROR_INVALID_OPERATION, "No firmware package was chosen");
            s->state = "NotStarted";
        }
        // The thread owns a share of the state and a copy of the model, so a later change of
        // selection does not affect the running update.
        std::thread(runUpdate, s, current().model).detach();
    };
    for (Property* p :
         std::initializer_list<Property*>{state, progress, percent, file, modelSel, models, modelOverride, upload}) {
        p->availableFn = available;
        ctx.place(cat, p);
    }
}

void watchVirtualFirmware(const std::shared_ptr<PropertyContext>& ctx,
                          const std::vector<std::shared_ptr<DeviceDescriptor>>& devices)
{
    for (const auto& d : devices) {
        auto s = simOf(d->uniqueName);
        std::lock_guard lock(s->mutex);
        s->maps.push_back(ctx);
    }
}

} // namespace vyncore
