#include "orvix/glgraphics/glGraphics.h"
#include <gtest/gtest.h>
#include <stdexcept>

// Without a current GL context the loader cannot run: the driver refuses to start instead of calling through
// missing entry points.
TEST(GlNoContextTest, DriverRefusesToStartWithoutLoader)
{
    EXPECT_THROW(orvix::OpenGL::glGraphics driver, std::runtime_error);
}
