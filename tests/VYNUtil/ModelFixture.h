/*
 * Gives the property tests one opened virtual camera with its feature map, plus a hand-made group
 * and element that hold the wrappers a test creates. SetUp builds from the device outwards and
 * TearDown lets go from the wrappers back to the device.
 */
#pragma once

#include "../vyn/VirtualCameras.h"
#include "../vyn/Waiter.h"

#include "VYNUtil/PropertyElement.h"
#include "VYNUtil/PropertyItem.h"
#include "vyn/PropertyMap.h"

#include <memory>

// An open virtual camera, its device map and a group with one element to own wrappers, as the model builds them.
class ModelFixture : public VirtualCameraTest {
protected:
    void SetUp() override
    {
        VirtualCameraTest::SetUp();
        // A fatal failure in the base set-up only leaves that function, so it has to be asked for
        // here.
        if (HasFatalFailure())
            return;
        configure(R"({"devices":[{"model":"VC","serial":"1","unique_name":"VC 1","color":true}]})");
        grabber = open();
        ASSERT_TRUE(grabber);
        map = grabber->devicePropertyMap();
        group = std::make_shared<VYNUtil::PropertyItem>("Exposure", "Exposure", "Exposure");
        element = group->add_element(group.get(), "ExposureTime", "Exposure Time", "", "Value");
    }
    void TearDown() override
    {
        // Element and group go first, with their wrappers, while map and camera still exist.
        element.reset();
        group.reset();
        map = {};
        grabber.reset();
        VirtualCameraTest::TearDown();
    }

    template <typename W, typename P> std::shared_ptr<W> wrap(P property)
    {
        auto w = std::make_shared<W>(element.get(), property);
        element->add_interface(w);
        return w;
    }

    std::shared_ptr<vyn::Grabber> grabber;
    vyn::PropertyMap map;
    std::shared_ptr<VYNUtil::PropertyItem> group;
    std::shared_ptr<VYNUtil::PropertyElement> element;
};
