#include "plugins/measure/ObjectsFileLimits.h"

#include "plugins/measure/MeasureObjects.h"
#include "plugins/measure/ObjectsLoader.h"

#include "helper/NumberUtil.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <stdexcept>

using nlohmann::json;

namespace Measure {

std::string ObjectsTally::element()
{
    return ++objects > maxObjectsPerFile ? "the file holds more than the " + std::to_string(maxObjectsPerFile) +
                                               " objects an objects file may hold"
                                         : std::string();
}

std::string ObjectsTally::record(int type, std::size_t points, std::size_t relativePoints, std::int64_t textBytes)
{
    if (!makesObject(type)) {
        return {};
    }
    if (points > maxPointsPerObject || relativePoints > maxPointsPerObject) {
        return "an object holds more than " + std::to_string(maxPointsPerObject) + " points";
    }
    if ((allPoints += std::max(points, relativePoints)) > maxPointsPerFile) {
        return "the file holds more than the " + std::to_string(maxPointsPerFile) + " points an objects file may hold";
    }
    if (type == AnnotationType && textBytes >= 0) {
        if (std::size_t(textBytes) > maxAnnotationTextBytes) {
            return annotationTextTooLong();
        }
        if ((allTextBytes += std::size_t(textBytes)) > maxAnnotationTextBytesPerFile) {
            return "the file's annotation texts hold more than the " + std::to_string(maxAnnotationTextBytesPerFile) +
                   " bytes an objects file may hold";
        }
    }
    return {};
}

namespace {

// Counts what an objects document holds while it is read, before any of it is built, and stops at the first limit
// passed: a file of a million objects is refused after reading a tenth of it, not after building it all.
class ObjectsCensus final : public nlohmann::json_sax<json> {
public:
    std::string refusal; // why the reading stopped; empty when it did not
    const LoadControl* control = nullptr;
    bool cancelled = false;

    bool null() override { return value(false); }
    bool boolean(bool v) override { return scalar(v ? 1.0 : 0.0); }
    bool number_integer(number_integer_t v) override { return scalar(double(v)); }
    bool number_unsigned(number_unsigned_t v) override { return scalar(double(v)); }
    bool number_float(number_float_t v, const string_t&) override { return scalar(v); }
    bool string(string_t& v) override
    {
        if (depth == 3 && inRecord && recordKey == "userText") {
            textBytes = v.size();
        }
        return value(false);
    }
    bool binary(binary_t&) override { return value(false); }
    bool start_object(std::size_t) override
    {
        if (!value(true)) {
            return false;
        }
        ++depth;
        if (depth == 3 && inList) {
            inRecord = true;
            type = -1;
            points = relativePoints = 0;
            textBytes = -1;
        }
        return true;
    }
    bool end_object() override
    {
        const bool ok = depth == 3 && inRecord ? endRecord() : true;
        if (depth == 3) {
            inRecord = false;
        }
        if (depth == 2) {
            inList = false;
        }
        --depth;
        return ok;
    }
    bool start_array(std::size_t) override
    {
        if (!value(true)) {
            return false;
        }
        ++depth;
        if (depth == 4 && inRecord) {
            counting = recordKey == "points" ? &points : recordKey == "relativePoints" ? &relativePoints : nullptr;
            if (counting) {
                *counting = 0;
            }
        }
        return true;
    }
    bool end_array() override
    {
        if (depth == 4) {
            counting = nullptr;
        }
        if (depth == 2) {
            inList = false;
        }
        --depth;
        return true;
    }
    // The reading's own handler tells a text that is no JSON.
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override { return false; }
    bool key(string_t& k) override
    {
        if (depth == 1) {
            listNext = k == "objects";
        } else if (depth == 3) {
            recordKey = k;
        }
        return true;
    }

private:
    bool scalar(double v)
    {
        if (depth == 3 && inRecord && recordKey == "type") {
            type = helper::clampToInt(v);
        }
        return value(false);
    }
    // Every value, a container's start included, at the depth it is read at.
    bool value(bool container)
    {
        if (control && ++values % 4096 == 0 && control->cancelled()) {
            cancelled = true;
            return false;
        }
        if (depth == 1 && listNext) {
            inList = container;
            listNext = false;
        } else if (depth == 2 && inList) {
            return refuse(tally.element());
        } else if (depth == 4 && counting) {
            ++*counting;
        }
        return true;
    }
    bool endRecord() { return refuse(tally.record(type, points, relativePoints, textBytes)); }
    // False, keeping the reason, when there is one.
    bool refuse(std::string why)
    {
        refusal = std::move(why);
        return refusal.empty();
    }

    std::size_t values = 0;
    int depth = 0;
    bool listNext = false; // the value read next at the top level is the "objects" list
    bool inList = false;
    bool inRecord = false;
    std::string recordKey;
    int type = -1;
    std::size_t points = 0, relativePoints = 0;
    std::size_t* counting = nullptr;
    std::int64_t textBytes = -1;
    ObjectsTally tally;
};

// The census and the JSON library's own document builder over one reading of the text: the census stops the reading
// at the first limit passed or at a cancel. The library calls a handler's members by its static type.
class CheckedDocument {
public:
    using number_integer_t = json::number_integer_t;
    using number_unsigned_t = json::number_unsigned_t;
    using number_float_t = json::number_float_t;
    using string_t = json::string_t;
    using binary_t = json::binary_t;

    CheckedDocument(json& result, const LoadControl* control) : builder(result, true) { census.control = control; }

    bool null() { return census.null() && builder.null(); }
    bool boolean(bool v) { return census.boolean(v) && builder.boolean(v); }
    bool number_integer(number_integer_t v) { return census.number_integer(v) && builder.number_integer(v); }
    bool number_unsigned(number_unsigned_t v) { return census.number_unsigned(v) && builder.number_unsigned(v); }
    bool number_float(number_float_t v, const string_t& text)
    {
        return census.number_float(v, text) && builder.number_float(v, text);
    }
    bool string(string_t& v) { return census.string(v) && builder.string(v); }
    bool binary(binary_t& v) { return census.binary(v) && builder.binary(v); }
    bool start_object(std::size_t size) { return census.start_object(size) && builder.start_object(size); }
    bool key(string_t& k) { return census.key(k) && builder.key(k); }
    bool end_object() { return census.end_object() && builder.end_object(); }
    bool start_array(std::size_t size) { return census.start_array(size) && builder.start_array(size); }
    bool end_array() { return census.end_array() && builder.end_array(); }
    template <typename Exception> bool parse_error(std::size_t, const std::string&, const Exception& e)
    {
        throw std::runtime_error(e.what());
    }

    ObjectsCensus census;

private:
    nlohmann::detail::json_sax_dom_parser<json> builder;
};

} // namespace

json parseObjectsDocument(const std::string& text, const LoadControl* control)
{
    json document;
    CheckedDocument reading(document, control);
    if (!json::sax_parse(text, &reading, json::input_format_t::json, true, false)) {
        if (reading.census.cancelled) {
            throw LoadCancelled();
        }
        throw std::runtime_error(reading.census.refusal);
    }
    return document;
}

} // namespace Measure
