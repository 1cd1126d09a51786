#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace VYNUtil {

class PropertyItem;
class PropertyInterfaceBase;

// One row of the simple property panel: a placed feature and its wrappers, which it owns.
class PropertyElement {
public:
    PropertyElement(PropertyItem* item, std::string name, std::string displayName, std::string description,
                    std::string key);
    virtual ~PropertyElement();

    PropertyItem* item() const { return item_; }
    std::string name() const { return name_; }
    std::string display_name() const { return display_name_; }
    std::string description() const { return description_; }
    std::string key() const { return key_; }

    std::vector<std::weak_ptr<PropertyInterfaceBase>> interfaces() const;
    // The first wrapper of that kind code, or an empty pointer.
    std::weak_ptr<PropertyInterfaceBase> find_interface(int32_t kind) const;
    void add_interface(std::shared_ptr<PropertyInterfaceBase> wrapper);

private:
    PropertyItem* item_;
    std::string name_;
    std::string display_name_;
    std::string description_;
    std::string key_;
    std::vector<std::shared_ptr<PropertyInterfaceBase>> interfaces_;
};

} // namespace VYNUtil
