/*
 * Times text conversion between UTF-8 and wide strings and the JSON form of a parameter container.
 * mixedText builds the UTF-8 input for both conversion benchmarks, outside the timed loops; the
 * wide input is made from it with toWide.
 */
#include "helper/ParameterContainer.h"
#include "helper/TextUtil.h"

#include <benchmark/benchmark.h>

namespace {

std::string mixedText(std::size_t bytes)
{
    // The 28-byte piece mixes UTF-8 sequences of one to four bytes. Whole pieces are appended, so
    // no character is cut and the size is reached or passed: 64 asked for gives 84.
    const std::string piece = "Belichtung \xC3\xBC\xC3\x9F \xE6\x97\xA5\xE6\x9C\xAC \xF0\x9F\x98\x80 ";
    std::string text;
    while (text.size() < bytes) {
        text += piece;
    }
    return text;
}

void BM_ToWide(benchmark::State& state)
{
    const std::string text = mixedText(static_cast<std::size_t>(state.range(0)));
    for (auto _ : state) {
        benchmark::DoNotOptimize(helper::toWide(text));
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(text.size()));
}
BENCHMARK(BM_ToWide)->Arg(64)->Arg(64 * 1024);

void BM_ToUtf8(benchmark::State& state)
{
    const std::wstring text = helper::toWide(mixedText(static_cast<std::size_t>(state.range(0))));
    for (auto _ : state) {
        benchmark::DoNotOptimize(helper::toUtf8(text));
    }
}
BENCHMARK(BM_ToUtf8)->Arg(64)->Arg(64 * 1024);

// A settings container the size of a plug-in workspace, written and read back as its JSON form.
void BM_ParameterJsonRoundTrip(benchmark::State& state)
{
    helper::ParameterContainer c;
    // The 40 rounds add 120 parameters, all before the timing starts.
    for (int i = 0; i < 40; ++i) {
        const std::wstring n = std::to_wstring(i);
        c.addInt(L"int" + n, 0, 1000, i);
        c.addFloat(L"float" + n, 0.0, 1.0, 0.5);
        c.addList(L"list" + n, {L"Linear", L"Cubic"}, L"Cubic");
    }
    for (auto _ : state) {
        const std::string text = c.toJson();
        c.fromJson(text);
        benchmark::DoNotOptimize(text.data());
    }
}
BENCHMARK(BM_ParameterJsonRoundTrip);

} // namespace

BENCHMARK_MAIN();
