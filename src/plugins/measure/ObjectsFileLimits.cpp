#include "plugins/measure/ObjectsFileLimits.h"

#include "plugins/measure/MeasureObjects.h"
#include "plugins/measure/ObjectsLoader.h"

#include "helper/NumberUtil.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <atomic>
#include <charconv>
#include <cmath>
#include <limits>
#include <stdexcept>
#include <string_view>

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

// The value types of a handler the JSON library calls by its static type.
struct SaxTypes {
    using number_integer_t = json::number_integer_t;
    using number_unsigned_t = json::number_unsigned_t;
    using number_float_t = json::number_float_t;
    using string_t = json::string_t;
    using binary_t = json::binary_t;
};

// The census and the JSON library's own document builder over one reading of the text: the census stops the reading
// at the first limit passed or at a cancel.
class CheckedDocument : public SaxTypes {
public:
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

// The names of the five appearance values in ObjectRecord's order.
constexpr const char* kAppearanceNames[] = {"LineColor", "EdgeColor", "EdgeOverColor", "EdgeSize", "LineWidth"};

// Reads an objects document's records beside the census in one reading of the text. Each value is read for the
// role its place gives it; the first form the records cannot hold as the document tree would give it (a member
// twice, a point without a coordinate, a list that is no list, ...) gives up the reading, for the tree's walk to
// read the text again and say what is wrong, as it always did. What appearance.fromJsonValue would take of a
// record's "appearance" is read here without it, value by value.
class RecordReading : public SaxTypes {
public:
    explicit RecordReading(const LoadControl* control) { census.control = control; }

    bool null() { return census.null() && scalar({Number::None, 0.0}); }
    bool boolean(bool v) { return census.boolean(v) && scalar({Number::Bool, v ? 1.0 : 0.0}); }
    bool number_integer(number_integer_t v)
    {
        return census.number_integer(v) && scalar({Number::Integer, double(v), v, std::uint64_t(v)});
    }
    bool number_unsigned(number_unsigned_t v)
    {
        return census.number_unsigned(v) && scalar({Number::Unsigned, double(v), 0, v});
    }
    bool number_float(number_float_t v, const string_t& text)
    {
        return census.number_float(v, text) && scalar({Number::Float, v});
    }
    bool string(string_t& v) { return census.string(v) && text(v); }
    bool binary(binary_t& v) { return census.binary(v) && giveUp(); }
    bool start_object(std::size_t size) { return census.start_object(size) && open(true); }
    bool key(string_t& k) { return census.key(k) && onKey(k); }
    bool end_object() { return census.end_object() && close(); }
    bool start_array(std::size_t size) { return census.start_array(size) && open(false); }
    bool end_array() { return census.end_array() && close(); }
    template <typename Exception> bool parse_error(std::size_t, const std::string&, const Exception& e)
    {
        throw std::runtime_error(e.what());
    }

    // Whether the records hold the whole document; false when the reading gave up.
    bool whole() const
    {
        return !irregular && listSeen && (shown > 0 || (records.empty() && skipped == 0));
    }

    ObjectsCensus census;
    std::vector<ObjectRecord> records;
    std::size_t skipped = 0;

private:
    struct Number {
        enum Kind { None, Bool, Integer, Unsigned, Float } kind;
        double value;
        std::int64_t integer = 0;
        std::uint64_t word = 0;
    };
    // What a value is to the records, by its place.
    enum class Role { Skip, Top, List, Record, Type, Points, RelativePoints, Point, X, Y, Appearance, Parameters, Entry,
                      Value, Text };
    // The containers whose values the records take.
    enum class Frame { Top, List, Record, PointList, Point, Appearance, Parameters, Entry };
    enum Member : unsigned { TypeMember = 1, PointsMember = 2, RelativeMember = 4, AppearanceMember = 8, TextMember = 16 };

    bool giveUp()
    {
        irregular = true;
        return false;
    }
    Role role() const
    {
        if (frames.empty()) {
            return Role::Top;
        }
        switch (frames.back()) {
        case Frame::List:
            return Role::Record;
        case Frame::PointList:
            return Role::Point;
        default:
            return next;
        }
    }
    bool scalar(const Number& n)
    {
        if (skipping > 0) {
            return true;
        }
        const bool number = n.kind != Number::None;
        switch (role()) {
        case Role::Skip:
            return true;
        case Role::Type:
            typeValue = n.value;
            return number || giveUp();
        case Role::X:
            x = n.value;
            return number || giveUp();
        case Role::Y:
            y = n.value;
            return number || giveUp();
        case Role::Points:
        case Role::RelativePoints:
            return n.kind == Number::None || giveUp(); // null: no points
        case Role::Appearance:
        case Role::Entry:
            record.appearanceWhole = false;
            return true;
        case Role::Parameters:
            parametersSeen = true;
            record.appearanceWhole = false;
            return true;
        case Role::Value:
            if (n.kind == Number::Integer || n.kind == Number::Unsigned) {
                if (entry < 3) { // a colour: the value's low 32 bits
                    record.appearance[entry] = std::uint32_t(n.kind == Number::Unsigned ? n.word : std::uint64_t(n.integer));
                } else {
                    record.appearance[entry] =
                        n.kind == Number::Unsigned
                            ? std::int64_t(std::min<std::uint64_t>(n.word, std::numeric_limits<std::int64_t>::max()))
                            : n.integer;
                }
                record.given |= 1u << entry;
            } else {
                record.appearanceWhole = false;
            }
            return true;
        default:
            return giveUp();
        }
    }
    bool text(string_t& v)
    {
        if (skipping > 0) {
            return true;
        }
        switch (role()) {
        case Role::Skip:
            return true;
        case Role::Text:
            record.userText = std::move(v);
            return true;
        case Role::Parameters:
            parametersSeen = true;
            [[fallthrough]];
        case Role::Appearance:
        case Role::Entry:
        case Role::Value:
            record.appearanceWhole = false;
            return true;
        default:
            return giveUp();
        }
    }
    bool open(bool object)
    {
        if (skipping > 0) {
            ++skipping;
            return true;
        }
        const Role r = role();
        switch (r) {
        case Role::Skip:
            skipping = 1;
            return true;
        case Role::Top:
            return object ? enter(Frame::Top) : giveUp();
        case Role::List:
            listSeen = true;
            return !object ? enter(Frame::List) : giveUp();
        case Role::Record:
            if (!object) {
                return giveUp();
            }
            record = ObjectRecord();
            members = 0;
            parametersSeen = false;
            appearanceMembers = 0;
            entriesSeen = 0;
            return enter(Frame::Record);
        case Role::Points:
        case Role::RelativePoints:
            if (object) {
                return giveUp();
            }
            list = r == Role::Points ? &record.points : &record.relativePoints;
            list->reserve(4); // the points of most objects in one allocation
            return enter(Frame::PointList);
        case Role::Point:
            if (!object) {
                return giveUp();
            }
            hasX = hasY = false;
            return enter(Frame::Point);
        case Role::Appearance:
            record.appearanceWhole = object;
            return object ? enter(Frame::Appearance) : skip();
        case Role::Parameters:
            parametersSeen = true;
            if (!object) {
                record.appearanceWhole = false;
                return skip();
            }
            return enter(Frame::Parameters);
        case Role::Entry:
            if (!object) {
                record.appearanceWhole = false; // no "value" to take from it
                return skip();
            }
            entryMembers = 0;
            return enter(Frame::Entry);
        case Role::Value:
            record.appearanceWhole = false;
            return skip();
        default:
            return giveUp();
        }
    }
    bool enter(Frame frame)
    {
        frames.push_back(frame);
        return true;
    }
    bool skip()
    {
        skipping = 1;
        return true;
    }
    bool close()
    {
        if (skipping > 0) {
            --skipping;
            return true;
        }
        const Frame frame = frames.back();
        frames.pop_back();
        switch (frame) {
        case Frame::Point: {
            if (!hasX || !hasY || !std::isfinite(x) || !std::isfinite(y)) {
                return giveUp();
            }
            const Point p{static_cast<float>(x), static_cast<float>(y)};
            if (!std::isfinite(p.x) || !std::isfinite(p.y)) {
                return giveUp();
            }
            list->push_back(p);
            return true;
        }
        case Frame::Record:
            return endRecord();
        case Frame::Appearance:
            if (!parametersSeen) {
                record.appearanceWhole = false;
            }
            return true;
        default:
            return true;
        }
    }
    bool endRecord()
    {
        if (!(members & TypeMember)) {
            return giveUp();
        }
        record.type = helper::clampToInt(typeValue);
        if (!makesObject(record.type)) {
            ++skipped;
            return true;
        }
        if (record.type == AnnotationType && !(members & TextMember)) {
            return giveUp();
        }
        shown += record.points.empty() ? 0 : 1;
        records.push_back(std::move(record));
        return true;
    }
    // A member once, or give up: the tree keeps the last of a member given twice.
    bool member(unsigned& seen, unsigned bit, Role r)
    {
        if (seen & bit) {
            return giveUp();
        }
        seen |= bit;
        next = r;
        return true;
    }
    bool onKey(const string_t& k)
    {
        if (skipping > 0) {
            return true;
        }
        next = Role::Skip;
        switch (frames.back()) {
        case Frame::Top:
            return k == "objects" ? member(topMembers, 1, Role::List) : true;
        case Frame::Record:
            if (k == "type") {
                return member(members, TypeMember, Role::Type);
            }
            if (k == "points") {
                return member(members, PointsMember, Role::Points);
            }
            if (k == "relativePoints") {
                return member(members, RelativeMember, Role::RelativePoints);
            }
            if (k == "appearance") {
                return member(members, AppearanceMember, Role::Appearance);
            }
            return k == "userText" ? member(members, TextMember, Role::Text) : true;
        case Frame::Point:
            if (k == "x") {
                return hasX ? giveUp() : (hasX = true, next = Role::X, true);
            }
            return k == "y" ? (hasY ? giveUp() : (hasY = true, next = Role::Y, true)) : true;
        case Frame::Appearance:
            return k == "parameters" ? member(appearanceMembers, 1, Role::Parameters) : true;
        case Frame::Parameters:
            for (int i = 0; i < 5; ++i) {
                if (k == kAppearanceNames[i]) {
                    entry = i;
                    return member(entriesSeen, 1u << i, Role::Entry);
                }
            }
            return true;
        case Frame::Entry:
            return k == "value" ? member(entryMembers, 1, Role::Value) : true;
        default:
            return true;
        }
    }

    std::vector<Frame> frames;
    Role next = Role::Skip;
    int skipping = 0; // the depth inside a value the records do not take
    bool irregular = false;
    bool listSeen = false;
    std::size_t shown = 0;
    unsigned topMembers = 0;
    ObjectRecord record;
    unsigned members = 0;
    double typeValue = 0.0;
    std::vector<Point>* list = nullptr;
    double x = 0.0, y = 0.0;
    bool hasX = false, hasY = false;
    bool parametersSeen = false;
    unsigned appearanceMembers = 0;
    unsigned entriesSeen = 0;
    int entry = 0;
    unsigned entryMembers = 0;
};

// A JSON reader for the forms objects files take, several times faster than the library's lexer, which keeps every
// byte of a token for its messages: it makes the handler the very calls the library would make of the same text,
// and ends (Unread) at anything it does not read itself, a text that is no JSON included, for the library to read
// the text instead and name what is wrong. It reads no escape \u, no byte order mark and no number beyond 18 digits.
template <typename Handler> class QuickReading {
public:
    enum Outcome { Read, Stopped, Unread }; // Stopped: the handler answered false

    QuickReading(std::string_view text, Handler& handler)
        : p(text.data()), end(text.data() + text.size()), handler(handler)
    {
    }

    Outcome run()
    {
        const std::size_t unknownSize = static_cast<std::size_t>(-1);
        skipSpace();
        if (p == end) {
            return Unread;
        }
        for (;;) {
            // A value.
            skipSpace();
            if (p == end) {
                return Unread;
            }
            Outcome o = Read;
            switch (*p) {
            case '{':
            case '[': {
                const bool object = *p == '{';
                ++p;
                if (!(object ? handler.start_object(unknownSize) : handler.start_array(unknownSize))) {
                    return Stopped;
                }
                skipSpace();
                if (p < end && *p == (object ? '}' : ']')) {
                    ++p;
                    if (!(object ? handler.end_object() : handler.end_array())) {
                        return Stopped;
                    }
                    break;
                }
                open.push_back(object ? '{' : '[');
                if (object && (o = key()) != Read) {
                    return o;
                }
                continue;
            }
            case '"':
                o = told(string(), [&] { return handler.string(buffer); });
                break;
            case 't':
                o = told(literal("true"), [&] { return handler.boolean(true); });
                break;
            case 'f':
                o = told(literal("false"), [&] { return handler.boolean(false); });
                break;
            case 'n':
                o = told(literal("null"), [&] { return handler.null(); });
                break;
            default:
                o = number();
                break;
            }
            if (o != Read) {
                return o;
            }
            // After a value: the next one, or the ends of the containers it closes.
            for (;;) {
                skipSpace();
                if (open.empty()) {
                    return p == end ? Read : Unread;
                }
                if (p == end) {
                    return Unread;
                }
                const char c = *p++;
                if (c == ',') {
                    if (open.back() == '{') {
                        if (const Outcome o = key(); o != Read) {
                            return o;
                        }
                    }
                    break;
                }
                if (c != (open.back() == '{' ? '}' : ']')) {
                    return Unread;
                }
                open.pop_back();
                if (!(c == '}' ? handler.end_object() : handler.end_array())) {
                    return Stopped;
                }
            }
        }
    }

private:
    // A value read (or not) and told to the handler.
    template <typename Tell> static Outcome told(bool read, Tell tell)
    {
        return !read ? Unread : tell() ? Read : Stopped;
    }
    void skipSpace()
    {
        while (p < end && (*p == ' ' || *p == '\n' || *p == '\r' || *p == '\t')) {
            ++p;
        }
    }
    bool literal(std::string_view word)
    {
        if (std::size_t(end - p) < word.size() || std::string_view(p, word.size()) != word) {
            return false;
        }
        p += word.size();
        return true;
    }
    // A member's name and its colon; the value follows.
    Outcome key()
    {
        skipSpace();
        if (p == end || *p != '"' || !string()) {
            return Unread;
        }
        if (!handler.key(buffer)) {
            return Stopped;
        }
        skipSpace();
        if (p == end || *p != ':') {
            return Unread;
        }
        ++p;
        return Read;
    }
    // The string at p into buffer, its bytes checked as the library checks them (UTF-8 without overlong forms or
    // surrogates, no control character).
    bool string()
    {
        ++p;
        buffer.clear();
        for (;;) {
            const char* from = p;
            while (p < end && plain(*p)) {
                ++p;
            }
            buffer.append(from, p);
            if (p == end) {
                return false;
            }
            const auto c = static_cast<unsigned char>(*p);
            if (c == '"') {
                ++p;
                return true;
            }
            if (c == '\\') {
                if (++p == end) {
                    return false;
                }
                switch (*p) {
                case '"':
                case '\\':
                case '/':
                    buffer += *p;
                    break;
                case 'b':
                    buffer += '\b';
                    break;
                case 'f':
                    buffer += '\f';
                    break;
                case 'n':
                    buffer += '\n';
                    break;
                case 'r':
                    buffer += '\r';
                    break;
                case 't':
                    buffer += '\t';
                    break;
                default:
                    return false; // \u, or no escape at all
                }
                ++p;
                continue;
            }
            int more = 0;
            unsigned char low = 0x80, high = 0xBF;
            if (c >= 0xC2 && c <= 0xDF) {
                more = 1;
            } else if (c == 0xE0) {
                more = 2;
                low = 0xA0;
            } else if ((c >= 0xE1 && c <= 0xEC) || c == 0xEE || c == 0xEF) {
                more = 2;
            } else if (c == 0xED) {
                more = 2;
                high = 0x9F;
            } else if (c == 0xF0) {
                more = 3;
                low = 0x90;
            } else if (c >= 0xF1 && c <= 0xF3) {
                more = 3;
            } else if (c == 0xF4) {
                more = 3;
                high = 0x8F;
            } else {
                return false; // a control character or no UTF-8
            }
            if (end - p <= more) {
                return false;
            }
            for (int i = 1; i <= more; ++i) {
                const auto b = static_cast<unsigned char>(p[i]);
                if (b < (i == 1 ? low : 0x80) || b > (i == 1 ? high : 0xBF)) {
                    return false;
                }
            }
            buffer.append(p, p + more + 1);
            p += more + 1;
        }
    }
    static bool plain(char c)
    {
        const auto u = static_cast<unsigned char>(c);
        return u >= 0x20 && u < 0x80 && c != '"' && c != '\\';
    }
    static bool digit(char c) { return c >= '0' && c <= '9'; }
    // One digit or more at p, passed over; false when there is none.
    bool digits()
    {
        const char* from = p;
        while (p < end && digit(*p)) {
            ++p;
        }
        return p != from;
    }
    Outcome number()
    {
        const char* start = p;
        const bool negative = *p == '-';
        if (negative) {
            ++p;
        }
        if (p == end || !digit(*p)) {
            return Unread;
        }
        if (*p == '0') {
            ++p;
        } else {
            while (p < end && digit(*p)) {
                ++p;
            }
        }
        const char* integerEnd = p;
        bool fraction = false;
        if (p < end && *p == '.') {
            ++p;
            if (!digits()) {
                return Unread;
            }
            fraction = true;
        }
        if (p < end && (*p == 'e' || *p == 'E')) {
            ++p;
            if (p < end && (*p == '+' || *p == '-')) {
                ++p;
            }
            if (!digits()) {
                return Unread;
            }
            fraction = true;
        }
        if (!fraction) {
            const char* digits = start + (negative ? 1 : 0);
            if (integerEnd - digits > 18) {
                return Unread; // the library's integer or, beyond 64 bits, its floating-point number
            }
            std::uint64_t value = 0;
            for (const char* d = digits; d < integerEnd; ++d) {
                value = value * 10 + std::uint64_t(*d - '0');
            }
            return (negative ? handler.number_integer(-static_cast<std::int64_t>(value)) : handler.number_unsigned(value))
                       ? Read
                       : Stopped;
        }
        double value = 0.0;
        const auto [ptr, ec] = std::from_chars(start, p, value);
        if (ec != std::errc() || ptr != p) {
            return Unread; // beyond a double's range: the library's infinity or zero
        }
        return handler.number_float(value, noText) ? Read : Stopped;
    }

    const char* p;
    const char* end;
    Handler& handler;
    std::string buffer;
    std::string noText;
    std::vector<char> open; // the containers the value lies in, '{' or '['
};

} // namespace

ObjectsDocument readObjectsDocument(const std::string& text, const LoadControl* control)
{
    ObjectsDocument document;
    auto reading = std::make_unique<RecordReading>(control);
    if (QuickReading<RecordReading>(text, *reading).run() == QuickReading<RecordReading>::Unread) {
        reading = std::make_unique<RecordReading>(control);
        json::sax_parse(text, reading.get(), json::input_format_t::json, true, false);
    }
    if (reading->census.cancelled) {
        throw LoadCancelled();
    }
    if (!reading->census.refusal.empty()) {
        throw std::runtime_error(reading->census.refusal);
    }
    if (reading->whole()) {
        document.records = std::move(reading->records);
        document.skipped = reading->skipped;
        return document;
    }
    document.tree = std::make_shared<json>(parseObjectsDocument(text, control));
    return document;
}

BuiltObjects buildObjects(ITransformContext* context, std::vector<ObjectRecord>& records, Point imageSize,
                          const Appearance& appearance, LoadControl* control, const ObjectAdoption& adopt)
{
    BuiltObjects built;
    const std::size_t count = records.size();
    built.objects.resize(count);
    built.states.resize(count);
    // Parts of about the same work, which grows with an object's points: a file of a few large polygons spreads
    // over the threads as well as one of many lines.
    constexpr std::size_t kPartWeight = 1 << 16, kObjectWeight = 64;
    std::vector<std::size_t> starts{0};
    std::size_t weight = 0;
    for (std::size_t i = 0; i < count; ++i) {
        weight += kObjectWeight + records[i].points.size() + records[i].relativePoints.size();
        if (weight >= kPartWeight) {
            starts.push_back(i + 1);
            weight = 0;
        }
    }
    if (starts.back() != count) {
        starts.push_back(count);
    }
    const int first = reserveObjectNumbers(count);
    std::atomic<std::size_t> without{0}, done{0};
    forEachPart(
        starts.size() - 1,
        [&](std::size_t part) {
            const MadeWithAppearance madeWith(appearance);
            const NumberedFrom numbers(first + static_cast<int>(starts[part]));
            std::size_t lacking = 0;
            for (std::size_t i = starts[part]; i < starts[part + 1]; ++i) {
                auto object = makeObject(records[i].type, context, {});
                // Every record read is of a type makeObject makes (RecordReading).
                auto& vertices = static_cast<VertexObject&>(*object);
                lacking += vertices.take(records[i]) ? 0 : 1;
                vertices.fitToImage(imageSize);
                built.states[i] = object->state();
                if (adopt) {
                    adopt(object);
                }
                built.objects[i] = std::move(object);
            }
            without += lacking;
            done += starts[part + 1] - starts[part];
        },
        control,
        [&] {
            if (control) {
                control->report({LoadProgress::Building, done.load(), count});
            }
        });
    built.withoutAppearance = without;
    return built;
}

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
