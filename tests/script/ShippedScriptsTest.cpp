// The scripts the program ships: each loads, declares its parameters, draws with and without histogram and closes.
#include "ScriptFixture.h"

namespace scripttest {
namespace {

class ShippedScriptsTest : public ScriptFixture, public testing::WithParamInterface<const char*> {};

TEST_P(ShippedScriptsTest, LoadsDeclaresAndDraws)
{
    app::LuaScript script(testsupport::dataDir() / GetParam());
    ASSERT_TRUE(script.loaded()) << script.loadError();
    script.onInitialize(state);
    EXPECT_EQ(script.lastError(), "");
    EXPECT_FALSE(script.getParameters().empty());
    render(script); // loads its fonts, which a slow machine may not finish within one callback's time
    for (bool histogram : {false, true}) {
        app.gray.assign(histogram ? 256 : 0, 3.0f);
        render(script);
        EXPECT_EQ(script.lastError(), "") << "with histogram " << histogram;
        EXPECT_GT(driver->callsStarting("fillRect").size() + driver->callsStarting("drawLine").size(), 0u);
    }
    // Switched off: the script's own onClose runs, and nothing is logged as missing.
    script.onClose(state);
    EXPECT_EQ(script.lastError(), "");
    EXPECT_EQ(log.texts("error"), std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(Data, ShippedScriptsTest,
                         testing::Values("crosshair.lua", "grid.lua", "clock.lua", "histogram.lua"),
                         [](const testing::TestParamInfo<const char*>& info) {
                             return std::string(info.param).substr(0, std::string(info.param).find('.'));
                         });

} // namespace
} // namespace scripttest
