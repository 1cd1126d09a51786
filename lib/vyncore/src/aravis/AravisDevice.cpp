#include "aravis/AravisDevice.h"
#include "aravis/DescriptionCheck.h"
#include "gige/ForceIp.h"
#include "gige/ReadRegisters.h"
#include "virtual/VirtualConfig.h"

#include "Api.h"
#include "Log.h"
#include "Media.h"

#include <arv.h>
#include <threadmarks/LibraryAccess.h>

#include <map>
#include <optional>

#include <algorithm>
#include <cstring>
#include <set>

namespace vyncore {

std::mutex& aravisMutex()
{
    static auto* m = new std::mutex; // never destroyed: a background listing may hold it while the process exits
    return *m;
}

namespace {

// Runs an Aravis call with a GError and turns the error into the library's.
template <typename F> auto arv(std::string_view what, F&& f)
{
    GError* error = nullptr;
    auto done = [&] {
        if (error) {
            std::string message = std::string(what) + ": " + error->message;
            g_clear_error(&error);
            fail(VYN_ERROR_DEVICE_ERROR, message);
        }
    };
    if constexpr (std::is_void_v<decltype(f(&error))>) {
        f(&error);
        done();
    } else {
        auto r = f(&error);
        done();
        return r;
    }
}

// A call that reaches the camera: its device may refuse it at once, and hears how it went.
template <typename F> auto ask(AravisDevice* device, std::string_view what, F&& f)
{
    device->admit(what);
    return arv(what, [&](GError** error) {
        struct Heard {
            AravisDevice* device;
            GError** error;
            ~Heard() { device->heard(*error); }
        } heard{device, error};
        return f(error);
    });
}

// A request whose failure reads as a plain answer (a range, availability): told to the device all the same, and
// answered with nothing while the device refuses requests.
template <typename F> auto quietly(AravisDevice* asked, F&& f)
{
    using R = decltype(f(nullptr));
    if (!asked->admits())
        return R{};
    GError* error = nullptr;
    R r = f(&error);
    asked->heard(error);
    g_clear_error(&error);
    return r;
}

// The feature's name, for the messages of its hooks. A hook holds no more than the device and the node: a camera
// of 100 000 features has about a million hooks, which std::function then keeps without an allocation each.
const char* nameOf(void* node)
{
    const char* name = arv_gc_feature_node_get_name(ARV_GC_FEATURE_NODE(node));
    return name ? name : "";
}

// The hooks of a number feature from Aravis's calls for its kind of node; the increment is the caller's.
template <auto get, auto set, auto min, auto max, typename P, typename N>
void numberHooks(AravisDevice* d, P* p, N* node)
{
    using V = decltype(get(node, nullptr));
    p->getFn = [d, node] { return ask(d, nameOf(node), [&](GError** e) { return get(node, e); }); };
    p->setFn = [d, node](V v) { ask(d, nameOf(node), [&](GError** e) { set(node, v, e); }); };
    p->minFn = [d, node] { return quietly(d, [&](GError** e) { return min(node, e); }); };
    p->maxFn = [d, node] { return quietly(d, [&](GError** e) { return max(node, e); }); };
}

int32_t visibilityOf(ArvGcVisibility v)
{
    switch (v) {
    case ARV_GC_VISIBILITY_INVISIBLE:
        return VYN_PROPVIS_INVISIBLE;
    case ARV_GC_VISIBILITY_GURU:
        return VYN_PROPVIS_GURU;
    case ARV_GC_VISIBILITY_EXPERT:
        return VYN_PROPVIS_EXPERT;
    default:
        return VYN_PROPVIS_BEGINNER;
    }
}

std::string text(const char* s)
{
    return s ? s : "";
}

// Features whose change would alter the frames of a running stream.
const std::set<std::string> kStreamLocked = {"Width",
                                             "Height",
                                             "PixelFormat",
                                             "BinningHorizontal",
                                             "BinningVertical",
                                             "DecimationHorizontal",
                                             "DecimationVertical",
                                             "Binning",
                                             "Decimation"};

// The frame rate as the GenICam standard names it: the switch some cameras need on before they keep to a rate
// (first, so that a saved state restores it before the rate), the rate, and the rate's name on older cameras.
constexpr const char* kFrameRateFeatures[] = {"AcquisitionFrameRateEnable", "AcquisitionFrameRate",
                                              "AcquisitionFrameRateAbs"};

// Emitted after Aravis queued a finished buffer for output, through the stream's gate: a stream retired on a thread
// of its own may still emit after its device is gone.
void newBuffer(ArvStream* stream, void* user)
{
    auto* gate = static_cast<AravisDevice::Gate*>(user);
    std::lock_guard lock(gate->mutex);
    if (gate->owner)
        gate->owner->onBuffer(stream);
}

// Streams of lost cameras, ending on threads of their own; the process waits for them when it exits.
struct RetiredStreams {
    std::mutex mutex;
    std::vector<std::thread> threads;
    ~RetiredStreams()
    {
        std::lock_guard lock(mutex);
        for (auto& t : threads)
            t.join();
    }
};

RetiredStreams& retiredStreams()
{
    static RetiredStreams r;
    return r;
}

// Orders the end of each device's construction before its signal callbacks, which Aravis runs on its own
// threads: glib's locks do that too, but ThreadSanitizer cannot see them. Static, since it must outlive the
// device it orders; held only for an instant.
std::mutex& publishMutex()
{
    static std::mutex m;
    return m;
}

void controlLost(ArvDevice*, void* user)
{
    {
        std::lock_guard published(publishMutex());
    }
    auto* gate = static_cast<AravisDevice::Gate*>(user);
    std::lock_guard lock(gate->mutex); // held while the device is used: its release waits for it
    if (gate->owner)
        gate->owner->onControlLost();
}

// glib frees the handler's data once no emission runs it any more, on the thread that let go of it last; the
// lock orders the handler's last use of the gate before the free also for ThreadSanitizer, which sees none of
// glib's atomics.
void freeLostGate(void* user, GClosure*)
{
    auto* gate = static_cast<AravisDevice::Gate*>(user);
    {
        std::lock_guard lock(gate->mutex);
    }
    delete gate;
}

// Through the stream's property rather than arv_stream_set_emit_signals, whose last act is a tail call to glib's
// unlock: ThreadSanitizer, which passes over Aravis's and glib's calls of the lock, would take this function for one
// that unlocks a mutex it never locked.
void setEmitSignals(ArvStream* stream, bool emit)
{
    g_object_set(stream, "emit-signals", emit ? TRUE : FALSE, nullptr);
}

} // namespace

AravisDevice::AravisDevice(ArvDevice* device, const std::string& address)
    : device_(device), ctx_(std::make_shared<PropertyContext>()), driver_(std::make_shared<PropertyContext>()),
      probed_(ARV_IS_GV_DEVICE(device))
{
    try {
        // Before anything reads a feature: Aravis itself would read some while it makes the camera.
        size_t xmlBytes = 0;
        const char* xml = arv_device_get_genicam_xml(device_, &xmlBytes);
        if (const std::string problem =
                descriptionProblem(arv_device_get_genicam(device_), xml ? std::string_view(xml, xmlBytes) : "");
            !problem.empty())
            fail(VYN_ERROR_DEVICE_ERROR, problem);
        camera_ = arv("Cannot use the camera", [&](GError** e) { return arv_camera_new_with_device(device_, e); });
        lostGate_ = new Gate{{}, this};
        lostHandler_ = g_signal_connect_data(device_, "control-lost", G_CALLBACK(controlLost), lostGate_, freeLostGate,
                                             GConnectFlags(0));
        build();
        closeLeftStream();
        if (currentVirtualSetup().aravisFailing.count("open"))
            fail(VYN_ERROR_DEVICE_ERROR, "Opening the camera failed (test setup)");
        refuseAccessOnceLost(ctx_);
        ctx_->answering = [this] { return admits(); };
        auto* info = addDriverInformation(*driver_, "Aravis " + std::to_string(arv_get_major_version()) + "." +
                                                        std::to_string(arv_get_minor_version()) + "." +
                                                        std::to_string(arv_get_micro_version()));
        auto* addr = driver_->add<StringProperty>("DeviceAddress");
        addr->value = address;
        addr->readOnly = true;
        addr->displayName = "Device Address";
        driver_->place(info, addr);
        if (probed_) {
            addIpConfiguration();
            rememberControlAddress();
        }
        poller_ = std::thread([this] { poll(); });
        if (probed_)
            watcher_ = std::thread([this] { every(std::chrono::milliseconds(250), [this] { watchAnswers(); }); });
    } catch (...) {
        // No destructor runs for a half-built device: Aravis must not call it back, and the references it took
        // go with it.
        release();
        throw;
    }
    std::lock_guard published(publishMutex());
}

AravisDevice::~AravisDevice()
{
    ctx_->close();
    driver_->close();
    stopPolling();
    stopStream();
    release();
}

void AravisDevice::stopPolling()
{
    {
        std::lock_guard lock(pollMutex_);
        quit_ = true;
    }
    pollCv_.notify_all();
    if (poller_.joinable())
        poller_.join();
    if (watcher_.joinable())
        watcher_.join();
}

void AravisDevice::release()
{
    stopPolling();
    if (lostHandler_) {
        {
            std::lock_guard lock(lostGate_->mutex); // waits for a handler running on the heartbeat thread
            lostGate_->owner = nullptr;
        }
        g_signal_handler_disconnect(device_, lostHandler_); // frees the gate now, or after a running emission
    }
    lostHandler_ = 0;
    lostGate_ = nullptr;
    g_clear_object(&camera_);
    g_clear_object(&device_);
}

void AravisDevice::build()
{
    ArvGc* gc = arv_device_get_genicam(device_);
    // The categories being filled, outermost first: a category's features are taken before the features after
    // it, as a recursion would, but a tree as deep as the description likes needs no stack of the thread.
    struct Filling {
        ArvDomNode* next; // the category's next child element, null when done
        CategoryProperty* category;
    };
    std::vector<Filling> filling;
    // One feature of the node map as a property placed in parent; a feature met again is placed once more, but
    // a category never inside itself.
    auto addFeature = [&](ArvGcNode* node, CategoryProperty* parent) {
        if (!node || !ARV_IS_GC_FEATURE_NODE(node))
            return;
        if (!arv_gc_feature_node_is_implemented(ARV_GC_FEATURE_NODE(node), nullptr))
            return;
        const std::string name = nameOf(node);
        if (Property* existing = ctx_->claim(name)) {
            const bool enclosing =
                std::any_of(filling.begin(), filling.end(), [&](const Filling& f) { return f.category == existing; });
            if (!enclosing)
                ctx_->place(parent, existing);
            return;
        }
        auto* fn = ARV_GC_FEATURE_NODE(node);
        Property* p = nullptr;
        if (ARV_IS_GC_CATEGORY(node)) {
            auto* c = ctx_->category(name, parent);
            c->displayName = text(arv_gc_feature_node_get_display_name(fn));
            if (c->displayName.empty())
                c->displayName = name;
            filling.push_back({arv_dom_node_get_first_child(ARV_DOM_NODE(node)), c});
            p = c;
        } else if (ARV_IS_GC_ENUMERATION(node)) {
            auto* e = ctx_->add<EnumProperty>(name);
            auto* en = ARV_GC_ENUMERATION(node);
            for (const GSList* en_it = arv_gc_enumeration_get_entries(en); en_it; en_it = en_it->next) {
                auto* entryNode = ARV_GC_FEATURE_NODE(en_it->data);
                if (!arv_gc_feature_node_is_implemented(entryNode, nullptr))
                    continue;
                int64_t v = arv_gc_enum_entry_get_value(ARV_GC_ENUM_ENTRY(entryNode), nullptr);
                auto* entry = ctx_->addEntry(e, arv_gc_feature_node_get_name(entryNode), v,
                                             text(arv_gc_feature_node_get_display_name(entryNode)));
                entry->availableFn = [this, entryNode] {
                    return bool(
                        quietly(this, [&](GError** e) { return arv_gc_feature_node_is_available(entryNode, e); }));
                };
                entry->description = text(arv_gc_feature_node_get_description(entryNode));
            }
            e->getFn = [this, en] {
                return ask(this, nameOf(en), [&](GError** err) { return arv_gc_enumeration_get_int_value(en, err); });
            };
            e->setFn = [this, en](int64_t v) {
                ask(this, nameOf(en), [&](GError** err) { arv_gc_enumeration_set_int_value(en, v, err); });
            };
            p = e;
        } else if (ARV_IS_GC_COMMAND(node)) {
            auto* c = ctx_->add<CommandProperty>(name);
            c->executeFn = [this, node] {
                ask(this, nameOf(node), [&](GError** err) { arv_gc_command_execute(ARV_GC_COMMAND(node), err); });
            };
            p = c;
        } else if (ARV_IS_GC_BOOLEAN(node)) {
            auto* b = ctx_->add<BooleanProperty>(name);
            b->getFn = [this, node] {
                return bool(ask(this, nameOf(node),
                                [&](GError** err) { return arv_gc_boolean_get_value(ARV_GC_BOOLEAN(node), err); }));
            };
            b->setFn = [this, node](bool v) {
                ask(this, nameOf(node), [&](GError** err) { arv_gc_boolean_set_value(ARV_GC_BOOLEAN(node), v, err); });
            };
            p = b;
        } else if (ARV_IS_GC_FLOAT(node)) {
            auto* f = ctx_->add<FloatProperty>(name);
            auto* gf = ARV_GC_FLOAT(node);
            numberHooks<arv_gc_float_get_value, arv_gc_float_set_value, arv_gc_float_get_min, arv_gc_float_get_max>(
                this, f, gf);
            f->incFn = [this, gf] {
                double step = quietly(this, [&](GError** e) { return arv_gc_float_get_inc(gf, e); });
                return step > 1e-12 && step < 1e300 ? step : 0.0; // Aravis answers a tiny step for "none"
            };
            int rep = arv_gc_float_get_representation(gf);
            f->representation = rep == ARV_GC_REPRESENTATION_LOGARITHMIC   ? VYN_PROPFLOATREP_LOGARITHMIC
                                : rep == ARV_GC_REPRESENTATION_PURE_NUMBER ? VYN_PROPFLOATREP_PURENUMBER
                                                                           : VYN_PROPFLOATREP_LINEAR;
            int notation = arv_gc_float_get_display_notation(gf);
            f->displayNotation = notation < 0 ? VYN_PROPDISPNOTATION_AUTOMATIC : notation;
            f->displayPrecision = arv_gc_float_get_display_precision(gf);
            f->unit = text(arv_gc_float_get_unit(gf));
            p = f;
        } else if (ARV_IS_GC_INTEGER(node)) {
            auto* i = ctx_->add<IntegerProperty>(name);
            auto* gi = ARV_GC_INTEGER(node);
            numberHooks<arv_gc_integer_get_value, arv_gc_integer_set_value, arv_gc_integer_get_min,
                        arv_gc_integer_get_max>(this, i, gi);
            i->incFn = [this, gi] {
                return std::max<int64_t>(1, quietly(this, [&](GError** e) { return arv_gc_integer_get_inc(gi, e); }));
            };
            int rep = arv_gc_integer_get_representation(gi);
            i->representation = rep < 0 ? VYN_PROPINTREP_LINEAR : rep;
            i->unit = text(arv_gc_integer_get_unit(gi));
            p = i;
        } else if (ARV_IS_GC_STRING(node)) {
            auto* s = ctx_->add<StringProperty>(name);
            auto* gs = ARV_GC_STRING(node);
            s->getFn = [this, gs] {
                return text(ask(this, nameOf(gs), [&](GError** err) { return arv_gc_string_get_value(gs, err); }));
            };
            s->setFn = [this, gs](const std::string& v) {
                ask(this, nameOf(gs), [&](GError** err) { arv_gc_string_set_value(gs, v.c_str(), err); });
            };
            int64_t max = arv_gc_string_get_max_length(gs, nullptr);
            s->maxLength = max > 0 ? uint64_t(max) : 4096; // no length given: let the camera judge
            p = s;
        } else if (ARV_IS_GC_REGISTER(node)) {
            auto* gr = ARV_GC_REGISTER(node);
            auto* r = ctx_->add<RegisterProperty>(name, 0);
            r->sizeFn = [this, gr] {
                return quietly(this, [&](GError** e) { return arv_gc_register_get_length(gr, e); });
            };
            r->setFn = [this, gr](const std::vector<uint8_t>& v) {
                ask(this, nameOf(gr), [&](GError** err) { arv_gc_register_set(gr, v.data(), v.size(), err); });
            };
            p = r;
        }
        if (!p || p->type() == VYN_PROPTYPE_CATEGORY)
            return;
        p->displayName = text(arv_gc_feature_node_get_display_name(fn));
        if (p->displayName.empty())
            p->displayName = name;
        p->description = text(arv_gc_feature_node_get_description(fn));
        p->tooltip = text(arv_gc_feature_node_get_tooltip(fn));
        p->visibility = visibilityOf(arv_gc_feature_node_get_visibility(fn));
        p->availableFn = [this, fn] {
            return bool(quietly(this, [&](GError** e) { return arv_gc_feature_node_is_available(fn, e); }));
        };
        p->lockedFn = [this, fn] {
            return bool(quietly(this, [&](GError** e) { return arv_gc_feature_node_is_locked(fn, e); }));
        };
        p->readOnly = arv_gc_feature_node_get_actual_access_mode(fn) == ARV_GC_ACCESS_MODE_RO;
        if (kStreamLocked.count(name))
            p->lockedByStreamFn = [this] { return streaming_.load(); };
        ctx_->place(parent, p);
    };
    // A category's features are read from its pFeature elements: Aravis's own list of them takes time in the
    // square of their number (16 s for 100 000).
    auto fill = [&] {
        while (!filling.empty()) {
            ArvDomNode* child = filling.back().next;
            if (!child) {
                filling.pop_back();
                continue;
            }
            filling.back().next = arv_dom_node_get_next_sibling(child);
            if (!ARV_IS_GC_PROPERTY_NODE(child) ||
                arv_gc_property_node_get_node_type(ARV_GC_PROPERTY_NODE(child)) != ARV_GC_PROPERTY_NODE_TYPE_P_FEATURE)
                continue;
            // The named node itself: the element's string would be the value of the node it names.
            addFeature(arv_gc_property_node_get_linked_node(ARV_GC_PROPERTY_NODE(child)), filling.back().category);
        }
    };
    // About one feature for each of the description's nodes (their entries and groups aside).
    size_t nodes = 0;
    if (ArvDomElement* top = arv_dom_document_get_document_element(ARV_DOM_DOCUMENT(gc)))
        for (ArvDomNode* c = arv_dom_node_get_first_child(ARV_DOM_NODE(top)); c; c = arv_dom_node_get_next_sibling(c))
            ++nodes;
    ctx_->reserve(nodes);
    if (ArvGcNode* root = arv_gc_get_node(gc, "Root"); root && ARV_IS_GC_CATEGORY(root)) {
        filling.push_back({arv_dom_node_get_first_child(ARV_DOM_NODE(root)), ctx_->root()});
        fill();
    }
    // A node map answers for every feature by name, listed in a category or not; some cameras (Aravis's fake
    // one among them) list their frame rate in none. The standard's frame-rate features are taken all the same,
    // in the standard's category for them where the camera has it.
    CategoryProperty* acquisition = dynamic_cast<CategoryProperty*>(ctx_->find("AcquisitionControl"));
    for (const char* name : kFrameRateFeatures)
        if (!ctx_->find(name))
            addFeature(arv_gc_get_node(gc, name), acquisition ? acquisition : ctx_->root());
    fill();
}

// The persistent IP settings of a GigE Vision camera, under the driver's names. Writes are staged: applying
// writes them to the camera together, puts the former values back when one is refused, and reads them back, so
// that the camera never keeps half a configuration (which could leave it unreachable after its next start).
// A camera whose description lacks the standard features is reached through its bootstrap registers.
void AravisDevice::addIpConfiguration()
{
    struct Source {
        std::string name;
        std::function<int64_t()> get;
        std::function<void(int64_t)> set;
        std::optional<int64_t> staged;
    };
    auto sources = std::make_shared<std::vector<Source>>();
    ArvDevice* dev = device_;
    std::recursive_mutex& lockOfDevice = ctx_->mutex();
    auto registerValue = [this, dev, &lockOfDevice](const std::string& name, uint32_t address, uint32_t bit) {
        auto read = [this, dev, &lockOfDevice, name, address] {
            std::lock_guard lock(lockOfDevice);
            guint32 v = 0;
            ask(this, name, [&](GError** e) { arv_device_read_register(dev, address, &v, e); });
            return v;
        };
        Source src{name, {}, {}, std::nullopt};
        if (bit) {
            src.get = [read, bit] { return int64_t((read() & bit) != 0); };
            src.set = [this, read, dev, &lockOfDevice, name, address, bit](int64_t on) {
                std::lock_guard lock(lockOfDevice);
                guint32 v = read();
                v = on ? (v | bit) : (v & ~bit);
                ask(this, name, [&](GError** e) { arv_device_write_register(dev, address, v, e); });
            };
        } else {
            src.get = [read] { return int64_t(read()); };
            src.set = [this, dev, &lockOfDevice, name, address](int64_t v) {
                std::lock_guard lock(lockOfDevice);
                ask(this, name, [&](GError** e) { arv_device_write_register(dev, address, guint32(v), e); });
            };
        }
        return src;
    };
    // GigE Vision bootstrap registers: the IP configuration flags and the three persistent addresses.
    constexpr uint32_t kIpConfiguration = 0x0014, kPersistentIp = 0x064C, kPersistentMask = 0x065C,
                       kPersistentGateway = 0x066C;
    auto sourceOf = [&](const char* feature, uint32_t address, uint32_t bit) -> Source {
        if (auto* b = dynamic_cast<BooleanProperty*>(ctx_->find(feature)))
            return {feature, [b] { return int64_t(b->get()); }, [b](int64_t v) { b->set(v != 0); }, std::nullopt};
        if (auto* i = dynamic_cast<IntegerProperty*>(ctx_->find(feature)))
            return {feature, [i] { return i->get(); }, [i](int64_t v) { i->set(v); }, std::nullopt};
        return registerValue(feature, address, bit);
    };

    auto* cat = driver_->category("IPConfiguration", nullptr, "IP Configuration");
    auto add = [&](const char* name, const char* display, Source src, bool isFlag) {
        size_t i = sources->size();
        sources->push_back(std::move(src));
        auto value = [sources, i] {
            const Source& s = (*sources)[i];
            return s.staged ? *s.staged : s.get();
        };
        Property* p;
        if (isFlag) {
            auto* b = driver_->add<BooleanProperty>(name);
            b->getFn = [value] { return value() != 0; };
            b->setFn = [sources, i](bool v) { (*sources)[i].staged = v ? 1 : 0; };
            p = b;
        } else {
            auto* n = driver_->add<IntegerProperty>(name);
            n->getFn = value;
            n->setFn = [sources, i](int64_t v) { (*sources)[i].staged = v; };
            n->min = 0, n->max = 0xFFFFFFFFll;
            n->representation = VYN_PROPINTREP_IPV4ADDRESS;
            p = n;
        }
        p->displayName = display;
        p->streamable = false;
        driver_->place(cat, p);
    };
    add("GevDeviceIPConfigPersistentIPEnable", "Persistent IP Enable",
        sourceOf("GevCurrentIPConfigurationPersistentIP", kIpConfiguration, 0x1), true);
    add("GevDeviceIPConfigPersistentIPAddress", "Persistent IP Address",
        sourceOf("GevPersistentIPAddress", kPersistentIp, 0), false);
    add("GevDeviceIPConfigPersistentSubnetMask", "Persistent Subnet Mask",
        sourceOf("GevPersistentSubnetMask", kPersistentMask, 0), false);
    add("GevDeviceIPConfigPersistentGateway", "Persistent Default Gateway",
        sourceOf("GevPersistentDefaultGateway", kPersistentGateway, 0), false);
    add("GevDeviceIPConfigDHCPEnable", "DHCP Enable", sourceOf("GevCurrentIPConfigurationDHCP", kIpConfiguration, 0x2),
        true);
    add("GevDeviceIPConfigLinkLocalAddressEnable", "Link-Local Address Enable",
        sourceOf("GevCurrentIPConfigurationLLA", kIpConfiguration, 0x4), true);

    auto* apply = driver_->add<CommandProperty>("GevDeviceIPConfigApply");
    apply->displayName = "Apply IP Configuration";
    apply->description = "Writes the staged IP settings to the camera together.";
    apply->executeFn = [sources] {
        auto value = [&](size_t i) { return (*sources)[i].staged ? *(*sources)[i].staged : (*sources)[i].get(); };
        auto forgetStaged = [&] {
            for (Source& s : *sources)
                s.staged.reset();
        };
        if (value(0)) {
            std::string problem = ipSettingsProblem(uint32_t(value(1)), uint32_t(value(2)), uint32_t(value(3)));
            if (!problem.empty()) {
                forgetStaged();
                fail(VYN_ERROR_PROPERTY_VALUE_INVALID, problem);
            }
        }
        std::vector<Source> wanted = *sources;
        forgetStaged();
        std::vector<std::pair<const Source*, int64_t>> former;
        std::string error;
        for (const Source& s : wanted) {
            if (!s.staged)
                continue;
            try {
                int64_t old = s.get();
                s.set(*s.staged);
                former.emplace_back(&s, old);
            } catch (const std::exception& e) {
                error = "Writing " + s.name + " failed: " + e.what();
                break;
            }
        }
        if (!error.empty()) {
            for (auto it = former.rbegin(); it != former.rend(); ++it)
                try {
                    it->first->set(it->second);
                } catch (const std::exception&) {
                    error += "; restoring " + it->first->name + " failed as well";
                }
            fail(VYN_ERROR_DEVICE_ERROR, error);
        }
        for (const Source& s : wanted)
            if (s.staged && s.get() != *s.staged)
                fail(VYN_ERROR_DEVICE_ERROR, "The camera did not keep " + s.name);
    };
    driver_->place(cat, apply);
}

// A program that ended without closing its stream (killed, crashed) leaves a GigE Vision camera acquiring, its
// stream channel open towards the dead program's port; a clean close stops the acquisition and closes the channel.
// A camera may keep sending to the address it took when the acquisition started, whatever the next stream channel
// says (Aravis's fake camera does), so that the next program's stream would receive nothing until someone stopped
// the acquisition. Once this program holds the control channel nobody else streams from the camera: an open
// channel is left over, and is ended here as the clean close would have, before a stream of ours is set up.
void AravisDevice::closeLeftStream()
{
    // The host port of stream channel 0, in the low half of its bootstrap register; 0 while the channel is closed.
    constexpr guint64 kStreamChannelPort = 0x0D00;
    if (!ARV_IS_GV_DEVICE(device_) || !arv_gv_device_is_controller(ARV_GV_DEVICE(device_)))
        return;
    GError* error = nullptr;
    guint32 channel = 0;
    if (!arv_device_read_register(device_, kStreamChannelPort, &channel, &error) || (channel & 0xFFFF) == 0) {
        g_clear_error(&error);
        return;
    }
    log().info("vyncore: the camera's stream channel was left open (to port {}): its acquisition is stopped and the "
               "channel closed",
               channel & 0xFFFF);
    arv_camera_stop_acquisition(camera_, &error);
    if (error)
        log().warn("vyncore: stopping the acquisition left running failed: {}", error->message);
    g_clear_error(&error);
    arv_device_write_register(device_, kStreamChannelPort, 0, &error);
    if (error)
        log().warn("vyncore: closing the stream channel left open failed: {}", error->message);
    g_clear_error(&error);
}

vyn_image_type AravisDevice::imageType()
{
    std::lock_guard lock(ctx_->mutex());
    auto get = [&](const char* n) -> int64_t {
        Property* p = ctx_->find(n);
        if (auto* i = dynamic_cast<IntegerProperty*>(p))
            return i->get();
        if (auto* e = dynamic_cast<EnumProperty*>(p))
            return e->getInt();
        fail(VYN_ERROR_DEVICE_ERROR, std::string("The camera has no ") + n);
    };
    return {uint32_t(get("PixelFormat")), int32_t(get("Width")), int32_t(get("Height"))};
}

void AravisDevice::startStream(FrameTarget* target)
{
    std::lock_guard lock(ctx_->mutex());
    if (isLost())
        fail(VYN_ERROR_DEVICE_INVALID, "The device was lost");
    // The gate is made before the stream, whose thread Aravis starts while it makes it: that start orders the
    // gate before the thread's callbacks also for ThreadSanitizer, which sees none of glib's locks.
    auto gate = std::make_unique<Gate>();
    gate->owner = this;
    {
        ArvStream* stream = ask(this, "Cannot create the stream",
                                [&](GError** e) { return arv_camera_create_stream(camera_, nullptr, nullptr, e); });
        std::lock_guard counts(statisticsMutex_);
        stream_ = stream;
    }
    streamGate_ = gate.release();
    g_signal_connect(stream_, "new-buffer", G_CALLBACK(newBuffer), streamGate_);
    setEmitSignals(stream_, true);
    guint payload =
        ask(this, "Cannot read the payload size", [&](GError** e) { return arv_camera_get_payload(camera_, e); });
    // unmarked: Aravis allocates these buffers itself; a frame's bytes are marked where a frame is taken from one.
    for (int i = 0; i < 8; ++i)
        arv_stream_push_buffer(stream_, arv_buffer_new_allocate(payload));
    if (auto* locked = dynamic_cast<IntegerProperty*>(ctx_->find("TLParamsLocked")))
        try {
            locked->setFn(1);
        } catch (const std::exception&) {
        }
    {
        std::lock_guard t(targetMutex_);
        target_ = target;
        streaming_ = true;
        captureClock_.restart();
    }
    lastFrame_ = Clock::now().time_since_epoch().count();
    ctx_->refresh();
    pollCv_.notify_all();
}

void AravisDevice::stopStream()
{
    std::lock_guard lock(ctx_->mutex());
    if (!stream_)
        return;
    stopAcquisition();
    {
        std::lock_guard t(targetMutex_);
        target_ = nullptr;
        streaming_ = false;
    }
    setEmitSignals(stream_, false);
    {
        std::lock_guard gate(streamGate_->mutex); // waits for a frame being handed over
        streamGate_->owner = nullptr;
    }
    ArvStream* stream = nullptr;
    {
        std::lock_guard counts(statisticsMutex_);
        stream = std::exchange(stream_, nullptr);
    }
    if (isLost()) {
        // Aravis ends a stream by telling the camera, through its transport's retries (seconds), which a camera
        // that is gone never answers: its last reference goes on a thread of its own, with a reference to the
        // device it talks to.
        auto& retired = retiredStreams();
        std::lock_guard lock(retired.mutex);
        retired.threads.emplace_back(
            [stream, device = g_object_ref(device_), gate = std::exchange(streamGate_, nullptr)] {
                g_object_unref(stream);
                g_object_unref(device);
                delete gate;
            });
    } else {
        g_object_unref(stream); // joins Aravis's stream thread
        delete std::exchange(streamGate_, nullptr);
    }
    if (auto* locked = dynamic_cast<IntegerProperty*>(ctx_->find("TLParamsLocked")); locked && !isLost())
        try {
            locked->setFn(0);
        } catch (const std::exception&) {
        }
    ctx_->refresh();
}

void AravisDevice::startAcquisition()
{
    std::lock_guard lock(ctx_->mutex());
    if (!stream_)
        fail(VYN_ERROR_INVALID_OPERATION, "No stream is set up");
    ask(this, "Cannot start the acquisition", [&](GError** e) { arv_camera_start_acquisition(camera_, e); });
}

void AravisDevice::stopAcquisition()
{
    std::lock_guard lock(ctx_->mutex());
    if (!stream_ || !admits())
        return;
    GError* e = nullptr;
    arv_camera_stop_acquisition(camera_, &e);
    heard(e);
    g_clear_error(&e);
}

void AravisDevice::onBuffer(ArvStream* stream)
{
    ArvBuffer* b = arv_stream_try_pop_buffer(stream);
    if (!b)
        return;
    {
        std::lock_guard t(targetMutex_);
        if (target_) {
            if (arv_buffer_get_status(b) == ARV_BUFFER_STATUS_SUCCESS) {
                const Clock::time_point arrival = Clock::now();
                lastFrame_ = arrival.time_since_epoch().count();
                const int64_t captureNs = captureClock_.captureTime(arv_buffer_get_timestamp(b), steadyTimeNs(arrival));
                vyn_image_type type{uint32_t(arv_buffer_get_image_pixel_format(b)), arv_buffer_get_image_width(b),
                                    arv_buffer_get_image_height(b)};
                size_t size = 0;
                auto* src = static_cast<const uint8_t*>(arv_buffer_get_image_data(b, &size));
                // Aravis's stream thread filled it where the thread sanitizer does not look.
                threadmarks::libraryWrites(src, size);
                size_t srcPitch = pixelFormatPitch(type.pixel_format, type.width);
                if (src && srcPitch && size >= srcPitch * size_t(type.height))
                    target_->deliver(type, captureNs, [&](uint8_t* dst, size_t pitch, size_t) {
                        for (int32_t y = 0; y < type.height; ++y)
                            std::memcpy(dst + y * pitch, src + y * srcPitch, std::min(pitch, srcPitch));
                    });
                else
                    target_->transmissionError();
            } else {
                // A camera that sends failed frames is there: on a loaded computer whole runs of frames miss
                // packets. Without a good frame for a second, the watch asks the camera whether it is.
                target_->transmissionError();
            }
        }
    }
    arv_stream_push_buffer(stream, b);
}

void AravisDevice::addStatistics(vyn_stream_statistics& stats)
{
    // Not under the device's lock, which a feature read holds for its transport's retries (seconds) when the
    // camera stopped answering: the status bar asks for these counts on the GUI thread at every tick.
    std::lock_guard lock(statisticsMutex_);
    if (!stream_)
        return;
    guint64 completed = 0, failures = 0, underruns = 0;
    arv_stream_get_statistics(stream_, &completed, &failures, &underruns);
    stats.driver_underrun += underruns; // no free Aravis buffer: the frame never reached the library
}

void AravisDevice::onControlLost()
{
    // Aravis's heartbeat tells this also when one of its reads merely came late (a loaded computer): a GigE Vision
    // camera whose probes can be sent is lost only when it does not answer them or no longer has its control
    // channel taken.
    if (!probed_ || controlPort_ == 0) {
        reportLost();
        return;
    }
    controlDoubted_ = true;
    pollCv_.notify_all();
}

void AravisDevice::admit(std::string_view what) const
{
    if (isLost())
        fail(VYN_ERROR_DEVICE_INVALID, "The device was lost");
    if (suspect_)
        fail(VYN_ERROR_TIMEOUT, std::string(what) + ": the camera does not answer");
}

bool AravisDevice::admits() const
{
    return !isLost() && !suspect_;
}

void AravisDevice::heard(const GError* error)
{
    if (probed_ && error && g_error_matches(error, ARV_DEVICE_ERROR, ARV_DEVICE_ERROR_TIMEOUT))
        suspect_ = true;
}

void AravisDevice::rememberControlAddress()
{
    GSocketAddress* a = arv_gv_device_get_device_address(ARV_GV_DEVICE(device_));
    if (!a || !G_IS_INET_SOCKET_ADDRESS(a))
        return;
    auto* inet = G_INET_SOCKET_ADDRESS(a);
    GInetAddress* ip = g_inet_socket_address_get_address(inet);
    if (!ip || g_inet_address_get_family(ip) != G_SOCKET_FAMILY_IPV4)
        return;
    const guint8* b = g_inet_address_to_bytes(ip);
    controlAddress_ = uint32_t(b[0]) << 24 | uint32_t(b[1]) << 16 | uint32_t(b[2]) << 8 | b[3];
    controlPort_ = g_inet_socket_address_get_port(inet);
}

AravisDevice::ProbeAnswer AravisDevice::probe()
{
    // A probe of our own when the address is known: it waits 250 ms four times, where a read through Aravis
    // waits out its transport's retries (seconds), which put the loss far behind the no-images question. It reads
    // the version and the control channel privilege registers.
    if (controlPort_ != 0) {
        const auto answer = readRegisters(controlAddress_, controlPort_, {0x0000, 0x0A00}, 250, 4);
        if (!answer)
            return {};
        if (answer->status != 0 || answer->values.size() != 2)
            return {true, std::nullopt};
        return {true, (answer->values[1] & 0x3) != 0}; // exclusive or control access
    }
    GError* error = nullptr;
    guint32 version = 0;
    arv_device_read_register(device_, 0x0000, &version, &error);
    const bool silent = error && g_error_matches(error, ARV_DEVICE_ERROR, ARV_DEVICE_ERROR_TIMEOUT);
    g_clear_error(&error);
    return {!silent, std::nullopt};
}

void AravisDevice::watchAnswers()
{
    // A camera that went silent sends neither frames nor failed frames, and Aravis's heartbeat may not tell
    // (it reads the privilege register into a value it does not set when no answer comes). A suspect or
    // stalled camera (no good frame for a second), or one whose control channel Aravis thinks lost, is asked
    // for its registers: two probes without any answer, a second or more apart, mean it is gone, and so does an
    // answer that shows its control channel free.
    const auto now = Clock::now();
    const bool stalled =
        streaming_ && now - Clock::time_point(Clock::duration(lastFrame_.load())) > std::chrono::seconds(1);
    const bool doubted = controlDoubted_;
    if (!suspect_ && !stalled && !doubted) {
        silentProbes_ = 0;
        return;
    }
    if (now - lastProbe_ < std::chrono::seconds(1))
        return;
    lastProbe_ = now;
    const ProbeAnswer answer = probe();
    if (answer.answered) {
        silentProbes_ = 0;
        suspect_ = false;
        if (doubted) {
            if (answer.controlHeld == false) {
                log().warn("vyncore: a GigE Vision camera no longer has its control channel taken");
                reportLost();
                return;
            }
            // A camera whose heartbeat really lapsed gives its control channel up within its heartbeat timeout
            // (3 s unless set otherwise): the doubt lasts longer than that.
            if (doubtedSince_ == Clock::time_point{})
                doubtedSince_ = now;
            if (now - doubtedSince_ > std::chrono::seconds(10)) {
                controlDoubted_ = false;
                doubtedSince_ = {};
            }
        }
        return;
    }
    if (silentProbes_++ == 0)
        firstSilentProbe_ = now;
    if (silentProbes_ >= 2 && now - firstSilentProbe_ >= std::chrono::seconds(1))
        reportLost();
}

void AravisDevice::every(std::chrono::milliseconds period, const std::function<void()>& work)
{
    std::unique_lock lock(pollMutex_);
    while (!quit_) {
        pollCv_.wait_for(lock, period);
        if (quit_ || isLost())
            continue;
        lock.unlock();
        work();
        lock.lock();
    }
}

void AravisDevice::poll()
{
    // Cameras change features on their own (auto functions, events); Aravis does not tell, so registered
    // features of a streaming camera are re-read periodically.
    every(std::chrono::milliseconds(500), [this] {
        if (streaming_ && admits() && ctx_->hasNotifications())
            try {
                ctx_->refresh();
            } catch (const std::exception& e) {
                logException("AravisDevice::poll()", e);
            }
    });
}

} // namespace vyncore
