#include "orvix/GraphicsError.h"
#include "orvix/glgraphics/Pixelbuffer.h"
#include "orvix/glgraphics/glGraphics.h"
#include <gtest/gtest.h>
#include <stdexcept>
#include <string>

// Without a current GL context the loader cannot run: the back end refuses to start with the loader's reason
// instead of calling through missing entry points.
TEST(GlNoContextTest, BackEndRefusesToStartWithoutLoader)
{
    try {
        orvix::OpenGL::glGraphics driver;
        FAIL() << "started without a context";
    } catch (const orvix::GraphicsError& e) {
        EXPECT_EQ(std::string(e.what()).rfind("Failed to load the OpenGL functions: ", 0), 0u) << e.what();
    }
    EXPECT_THROW(orvix::OpenGL::Pixelbuffer(4, 4, 4, orvix::MONO8), orvix::GraphicsError);
}
