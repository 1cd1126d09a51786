// Paints a few controls with the OpenGL driver into an off-screen GL surface and checks pixels of the picture.
#include "GuiFixture.h"

#include "orvix/glgraphics/glGraphics.h"
#include "orvix/glgraphics/glImage.h"
#include "orvix_gui/Accordion.h"
#include "orvix_gui/Button.h"
#include "orvix_gui/Combobox.h"
#include "orvix_gui/Label.h"
#include "orvix_gui/ListBox.h"
#include "orvix_gui/Panel.h"
#include "orvix_gui/SplitContainer.h"
#include "orvix_gui/ToolButton.h"
#include "orvix_gui/ToolSeperator.h"
#include "orvix_gui/Toolbar.h"
#include "orvix_gui/VerticalScrollBar.h"

#include <QGuiApplication>
#include <QImage>
#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QOpenGLFunctions>
#include <gtest/gtest.h>

using namespace orvix;

namespace {

constexpr int W = 320;
constexpr int H = 240;

// Gives each test a current OpenGL context, a gui over the real driver and a W by H target to
// paint into.
class GlScene : public testing::Test {
protected:
    void SetUp() override
    {
        // Surface and context get the same format, because a context can only be made current on a
        // surface compatible with it.
        QSurfaceFormat format;
        format.setVersion(3, 3);
        format.setProfile(QSurfaceFormat::CoreProfile);
        surface_.setFormat(format);
        surface_.create();
        context_.setFormat(format);
        ASSERT_TRUE(context_.create());
        ASSERT_TRUE(context_.makeCurrent(&surface_));
        // The gui reads its theme while it is constructed, so the resource folder has to be
        // written first.
        guitest::GuiEnv::write_resources(dir_.path(), std::nullopt);
        driver_ = std::make_shared<OpenGL::glGraphics>();
        graphics_ = std::make_unique<Graphics>(driver_, std::make_shared<guitest::FakeContext>(W, H));
        gui_ = std::make_unique<gui>(graphics_.get(), &input_);
        // Drawing goes into a render target of the driver, so the picture does not depend on how the platform
        // backs an off-screen surface.
        target_ = driver_->createImage(W, H, RGB32, 1);
    }

    void TearDown() override
    {
        // The gui holds a plain pointer to the graphics object and goes first. Target and driver
        // own OpenGL objects, so they are released while the context is still current.
        gui_.reset();
        target_.reset();
        graphics_.reset();
        driver_.reset();
        context_.doneCurrent();
    }

    // One frame as the live view paints it, read back from the render target.
    QImage render()
    {
        driver_->setRenderTarget(target_.get());
        graphics_->setViewport(0, 0, W, H);
        graphics_->setClip(0, 0, W, H);
        graphics_->clear(45, 45, 48);
        // Input is read before painting but its messages are dispatched after it, so a change
        // caused by the pointer shows only in the next picture.
        gui_->process_input();
        gui_->render(*graphics_);
        // A marker in the top-left corner tells which way the target's rows are stored.
        graphics_->setClip(0, 0, W, H);
        // Controls may leave their own clip, colour and alpha behind, so all three are set again.
        // The marker stays in the picture, and tests must not probe the first two pixels of the
        // first two rows.
        graphics_->setColorRGB(1, 2, 3);
        graphics_->setAlpha(1.0f);
        graphics_->fillRect(0, 0, 2, 2);
        graphics_->flush();
        gui_->process_messages();
        // This format has the byte order that GL_RGBA with unsigned bytes delivers. A row is 320 *
        // 4 = 1280 bytes, so neither side adds padding and the pixels can be read straight into
        // the image.
        QImage image(W, H, QImage::Format_RGBA8888);
        auto* f = context_.functions();
        f->glFinish();
        // The cast to a reference throws std::bad_cast if the driver made another kind of image.
        f->glBindFramebuffer(GL_FRAMEBUFFER, dynamic_cast<OpenGL::glImage&>(*target_).framebuffer());
        f->glReadPixels(0, 0, W, H, GL_RGBA, GL_UNSIGNED_BYTE, image.bits());
        // The marker was painted at the top. If it turns up in the last row, the rows came
        // bottom-up and are flipped, so that tests can use gui coordinates.
        if (image.pixelColor(0, H - 1) == QColor(1, 2, 3))
            image = image.mirrored();
        return image;
    }

    static QColor theme(const char* rgb) { return QColor(QString("#") + rgb); }

    // Members are destroyed in reverse order, so surface and context outlive everything that draws
    // with them.
    testsupport::TempDir dir_;
    QOffscreenSurface surface_;
    QOpenGLContext context_;
    guitest::FakeInput input_;
    std::shared_ptr<OpenGL::glGraphics> driver_;
    std::unique_ptr<Graphics> graphics_;
    std::unique_ptr<gui> gui_;
    std::shared_ptr<Image> target_;
};

// Tells text from boxes: the theme's accent 007acc has a grey value of 92, far below the limit of
// 192, while near-white glyphs pass it. QRect's bottom and right are inclusive, hence the <= in
// the loops.
bool has_light_pixel(const QImage& image, QRect area)
{
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            if (qGray(image.pixel(x, y)) > 0xc0)
                return true;
    return false;
}

} // namespace

TEST_F(GlScene, ThemedControlsPaintTheirBoxesAndText)
{
    IGui* g = gui_.get();
    auto panel = create_control<Panel>(g, 10, 10, 300, 220, std::wstring());
    // Child positions are relative to the panel at (10, 10), so this button starts at (20, 20) on
    // the target. The probes below add the same offset.
    auto button = create_control<Button>(g, 10, 10, 100, 30, std::wstring(L"OK"), panel);
    auto label = create_control<Label>(g, 10, 50, 150, 24, std::wstring(L"Hello orvix"), panel);
    auto list = create_control<ListBox>(g, 10, 90, 140, 110, panel);
    for (const wchar_t* row : {L"Mono8", L"BayerRG8", L"RGB8", L"Mono16"})
        list->add_item(row);
    list->set_selected_index(1);
    auto combo = create_control<Combobox>(g, 170, 10, 110, 30, panel);
    combo->add_item(L"Continuous");
    combo->set_selected_index(0);
    auto bar = create_control<VerticalScrollBar>(g, 270, 60, 20, 150, std::wstring(), panel);

    input_.mouse = {50, 30, 0.0f, 1, 1, 1, -1}; // hover the button
    // The first frame only delivers the hover; the second one paints it.
    render();
    QImage image = render();
    image.save("orvix_gui_paint.png");

    EXPECT_EQ(image.pixelColor(200, 150), theme("2d2d30")); // panel skin
    EXPECT_EQ(image.pixelColor(10, 10), theme("3f3f46"));   // panel border ring
    EXPECT_EQ(button->state(), "hover");
    EXPECT_EQ(image.pixelColor(22, 23), theme("3e3e40")); // hover skin, left of the text
    EXPECT_EQ(image.pixelColor(21, 21), theme("007acc")); // hover border
    const int row = list->item_height();
    // Middle of the second row: panel y, list y, one pixel for the list's edge, one full row and
    // half of the next. A row height of 20 gives 131.
    const int selected_y = 10 + 90 + 1 + row + row / 2;
    EXPECT_EQ(image.pixelColor(140, selected_y), theme("007acc")); // selected row
    EXPECT_TRUE(has_light_pixel(image, QRect(22, 62, 100, 20)));   // label text
    EXPECT_TRUE(has_light_pixel(image, QRect(185, 22, 80, 18)));   // combo text
    // This area lies between the list, which ends at x 159, and the scroll bar from x 280. It also
    // shows that the light-pixel check can fail.
    EXPECT_FALSE(has_light_pixel(image, QRect(200, 120, 40, 40))); // nothing drawn in the empty panel
}

TEST_F(GlScene, ChildrenAreClippedToTheirParent)
{
    IGui* g = gui_.get();
    auto panel = create_control<Panel>(g, 20, 20, 100, 100, std::wstring());
    auto inner = create_control<Panel>(g, 50, 50, 200, 200, std::wstring(), panel);
    auto style = std::make_shared<Style>();
    // Skin and background share one red, so the probes need not know where the padding ends.
    style->skinColor = {255, 0, 0, 255};
    style->backgroundColor = {255, 0, 0, 255};
    inner->set_style(style);
    QImage image = render();
    EXPECT_EQ(image.pixelColor(100, 100), QColor(255, 0, 0));
    // The parent covers 20 to 119. Its ring is one pixel wide here, which makes 118 the last pixel
    // the child can show.
    EXPECT_EQ(image.pixelColor(118, 118), QColor(255, 0, 0));
    EXPECT_EQ(image.pixelColor(119, 119), theme("3f3f46"));    // the parent's border ring stays on top
    EXPECT_EQ(image.pixelColor(121, 100), QColor(45, 45, 48)); // outside the parent: the cleared target
}

TEST_F(GlScene, AccordionToolBarAndSplitContainerPaint)
{
    IGui* g = gui_.get();
    auto bar = create_control<Toolbar>(g, 0, 0, 10, 40);
    bar->add_item(std::make_shared<ToolButton>(g, L"Snap"));
    bar->add_item(std::make_shared<ToolSeperator>(g));
    bar->add_item(std::make_shared<ToolButton>(g, L"Record"));
    auto split = create_control<SplitContainer>(g, 0, 50, 320, 190, 1);
    auto acc = create_control<Accordion>(g, 0, 0, 150, 190, std::wstring(), split->panel1());
    for (const wchar_t* title : {L"Exposure", L"Gain", L"White balance"}) {
        auto page = acc->add_page(title, 24, true);
        create_control<Label>(g, 4, 4, 120, 20, std::wstring(L"value"), page->content());
    }
    acc->update_layout();
    // Pages start closed, so one toggle opens the second and leaves the first closed.
    acc->pages()[1]->toggle();

    QImage image = render();
    image.save("orvix_gui_paint_periphery.png");

    EXPECT_EQ(bar->size().y, 40); // items take the bar's client height
    // The splitter's position is relative to its container, which sits at x 0, so no offset is
    // added.
    EXPECT_EQ(image.pixelColor(split->splitter()->position().x + 4, 150), theme("3f3f46")); // splitter bar
    EXPECT_TRUE(has_light_pixel(image, QRect(0, 0, 320, 40)));                              // tool button captions
    EXPECT_TRUE(has_light_pixel(image, QRect(24, 50 + 1, 100, 22)));                        // first page header text
    EXPECT_TRUE(acc->pages()[1]->is_expanded());
    // The container starts at y 50, two headers of 24 lie above the content, and the label sits 4
    // pixels into it: text from y 102.
    EXPECT_TRUE(has_light_pixel(image, QRect(4, 50 + 48 + 4, 120, 30))); // the opened page's content
}

int main(int argc, char** argv)
{
    // The application object has to exist before a test creates its off-screen surface and must
    // live until the last one has run, which is why this program has its own main.
    QGuiApplication app(argc, argv);
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
