#pragma once

#include <memory>
#include <string>
#include <vector>

namespace VYNUtil {

class PropertyElement;

// One group (section) of the simple property panel. Owns its elements; keyed by its category constant.
class PropertyItem {
public:
    PropertyItem(std::string name, std::string displayName, std::string key);
    virtual ~PropertyItem();

    std::string name() const { return name_; }
    std::string display_name() const { return display_name_; }
    std::string key() const { return key_; }

    std::vector<std::weak_ptr<PropertyElement>> elements() const;
    // The first element whose key equals key, or an empty pointer.
    std::weak_ptr<PropertyElement> find_element(std::string key) const;
    std::shared_ptr<PropertyElement> add_element(PropertyItem* owner, std::string name, std::string displayName,
                                                 std::string description, std::string key);

private:
    std::string name_;
    std::string display_name_;
    std::string key_;
    std::vector<std::shared_ptr<PropertyElement>> elements_;
};

} // namespace VYNUtil
