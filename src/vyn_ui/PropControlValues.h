#pragma once
#include <QString>

#include <functional>
#include <optional>
#include <variant>
#include <vector>

namespace vyn::ui {

// What a control shows of its feature, read in one go on any thread: the tree reads it off the GUI thread, where
// each read of a GigE Vision camera goes over the network under the device's lock, and the control only shows it.
// failure holds the text of a read that raised; the control then shows its error state.
struct ControlLock {
    bool locked = false;
    bool lockedByStream = false;
};

struct IntControlValues {
    std::optional<QString> failure;
    bool failed = false; // a read reported an error
    long long minimum = 0;
    long long maximum = 0;
    int incrementMode = 0;
    long long increment = 1;
    std::vector<long long> validValues;
    long long value = 0;
    bool readOnly = false;
    ControlLock lock;
};

struct FloatControlValues {
    std::optional<QString> failure;
    bool failed = false;
    double minimum = 0;
    double maximum = 0;
    int incrementMode = 0;
    double increment = 0;
    double value = 0;
    bool readOnly = false;
    ControlLock lock;
};

struct BooleanControlValues {
    std::optional<QString> failure;
    bool readOnly = false;
    ControlLock lock;
    bool value = false;
    QString valueError; // empty when the value was read
};

struct StringControlValues {
    std::optional<QString> failure;
    unsigned long long maxLength = 0;
    bool readOnly = false;
    ControlLock lock;
    QString text;
};

struct EnumerationControlValues {
    struct Entry {
        QString text;
        long long value = 0;
        bool selected = false;
    };
    std::optional<QString> failure;
    bool readOnly = false;
    ControlLock lock;
    bool selectedRead = false; // an entry is selected, named by selectedText
    QString selectedText;
    QString selectedError;      // why the selected entry could not be read
    std::vector<Entry> entries; // the entries a combo box offers: available and not invisible
};

struct CommandControlValues {
    std::optional<QString> failure;
    ControlLock lock;
    bool done = false;
    bool doneFailed = false;
};

using ControlValues = std::variant<std::monostate, IntControlValues, FloatControlValues, BooleanControlValues,
                                   StringControlValues, EnumerationControlValues, CommandControlValues>;

// Reads a control's feature again off the GUI thread and hands what it read to show, on the GUI thread.
using ValuesReader = std::function<void(std::function<void(const ControlValues&)> show)>;

} // namespace vyn::ui
