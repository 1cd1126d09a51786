// Cost of the binding's result rule on calls that run per frame or per notification: a property read through the
// binding against the same read through the C functions, and a lookup by name.
#include "vyn/DeviceEnum.h"
#include "vyn/Grabber.h"
#include "vyn/Library.h"
#include "vyn/PropertyMap.h"

#include <benchmark/benchmark.h>

namespace {

struct Camera {
    Camera()
    {
        vyn::Error err;
        for (const auto& device : vyn::DeviceEnum::enumerateDevices(err))
            if (grabber.deviceOpen(device, err))
                break;
        map = grabber.devicePropertyMap(err);
        width = map.findInteger("Width", err);
    }
    bool initialised = vyn::initLibrary(vyn::InitLibraryConfig{}); // before the grabber below
    vyn::Grabber grabber;
    vyn::PropertyMap map;
    vyn::PropInteger width;
};

Camera& camera()
{
    static Camera c;
    return c;
}

void BM_IntegerReadThroughBinding(benchmark::State& state)
{
    vyn::PropInteger width = camera().width;
    for (auto _ : state)
        benchmark::DoNotOptimize(width.getValue());
}
BENCHMARK(BM_IntegerReadThroughBinding);

void BM_IntegerReadThroughC(benchmark::State& state)
{
    VYN_PROPERTY* handle = camera().width.handle();
    for (auto _ : state) {
        int64_t value = 0;
        benchmark::DoNotOptimize(vyn_prop_integer_get_value(handle, &value));
        benchmark::DoNotOptimize(value);
    }
}
BENCHMARK(BM_IntegerReadThroughC);

void BM_FindByName(benchmark::State& state)
{
    vyn::PropertyMap map = camera().map;
    for (auto _ : state)
        benchmark::DoNotOptimize(map.findFloat("ExposureTime"));
}
BENCHMARK(BM_FindByName);

} // namespace

BENCHMARK_MAIN();
