#include "application/IApplicationContext.h"

#include "application/ApplicationInfo.h"

#include <stdexcept>

namespace application {
namespace {

ApplicationContextFactory g_factory = nullptr;

} // namespace

IApplicationContext::~IApplicationContext() = default;

void set_application_context_factory(ApplicationContextFactory factory)
{
    g_factory = factory;
}

std::shared_ptr<IApplicationContext> get_application_context()
{
    static const std::shared_ptr<IApplicationContext> context = [] {
        if (g_factory == nullptr) {
            throw std::logic_error("get_application_context() called before the program installed its context");
        }
        std::shared_ptr<IApplicationContext> c = g_factory();
        c->set_application_name(get_application_title());
        return c;
    }();
    return context;
}

} // namespace application
