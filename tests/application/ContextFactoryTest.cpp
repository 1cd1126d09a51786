/*
 * Checks that the application context is made on first use by the installed factory, then shared
 * and named after the application title.
 */
#include "application/ApplicationInfo.h"
#include "application/IApplicationContext.h"
#include "support/FakeApplicationContext.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace {

// A context that only remembers its name: the factory's part is what is under test.
class NamedContext : public testsupport::FakeApplicationContext {
public:
    void set_application_name(const std::string& n) override { name = n; }

    std::string name;
};

int g_made = 0;

TEST(ApplicationContext, MadeOnceByTheInstalledFactoryAndNamedAfterTheApplicationTitle)
{
    // Has to run before the factory is installed, which lasts beyond this call.
    EXPECT_THROW(application::get_application_context(), std::logic_error) << "no factory installed yet";
    application::set_application_context_factory([]() -> std::shared_ptr<application::IApplicationContext> {
        ++g_made;
        return std::make_shared<NamedContext>();
    });
    const auto first = application::get_application_context();
    const auto second = application::get_application_context();
    EXPECT_EQ(first, second);
    EXPECT_EQ(g_made, 1);
    // The cast holds because the factory above makes nothing but NamedContext objects.
    EXPECT_EQ(static_cast<NamedContext&>(*first).name, application::get_application_title());
}

} // namespace
