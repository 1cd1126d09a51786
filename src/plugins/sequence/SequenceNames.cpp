/*
 * Tells whether a file name could come from a given sequence run, and searches a folder for such a
 * name. mayGive walks the name from left to right with a Reader, one part after the other in the
 * order the names are built, and whatever is left must be the extension. findIn applies that to
 * each folder entry until one matches.
 */
#include "plugins/sequence/SequenceNames.h"

#include <cwctype>
#include <string_view>

namespace app {

namespace {

// Reads the text from `at` on, moving `at` past what it took.
class Reader {
public:
    explicit Reader(std::wstring_view text) : text_(text) {}

    // On a mismatch the position stays put. Near the end substr returns a shorter piece, which
    // then compares unequal.
    bool literal(std::wstring_view part)
    {
        if (text_.substr(at_, part.size()) != part) {
            return false;
        }
        at_ += part.size();
        return true;
    }
    bool digits(size_t count)
    {
        for (size_t i = 0; i < count; ++i) {
            if (at_ + i >= text_.size() || !std::iswdigit(text_[at_ + i])) {
                return false;
            }
        }
        at_ += count;
        return true;
    }
    // A number as std::to_wstring writes it: no sign, no leading zero, no overflow.
    bool number(uint64_t& value)
    {
        const size_t start = at_;
        value = 0;
        while (at_ < text_.size() && std::iswdigit(text_[at_])) {
            const uint64_t digit = static_cast<uint64_t>(text_[at_] - L'0');
            // Tests before multiplying, as the product could wrap. With 1844674407370955161 read
            // so far, a further 5 still fits (the maximum) and a 6 is refused.
            if (value > (std::numeric_limits<uint64_t>::max() - digit) / 10) {
                return false;
            }
            value = value * 10 + digit;
            ++at_;
        }
        // "0" passes; "007" and an empty run of digits do not.
        return at_ > start && (text_[start] != L'0' || at_ == start + 1);
    }
    std::wstring_view rest() const { return text_.substr(at_); }

private:
    std::wstring_view text_;
    size_t at_ = 0;
};

bool sameIgnoringCase(std::wstring_view a, std::wstring_view b)
{
    if (a.size() != b.size()) {
        return false;
    }
    for (size_t i = 0; i < a.size(); ++i) {
        if (std::towlower(a[i]) != std::towlower(b[i])) {
            return false;
        }
    }
    return true;
}

} // namespace

// Date and time are checked for their shape only, so "99-99-99" counts as a time. Both number
// limits are inclusive.
bool SequenceNames::mayGive(const std::wstring& fileName) const
{
    Reader name(fileName);
    if (!name.literal(prefix)) {
        return false;
    }
    if (index) {
        uint64_t number = 0;
        if (!name.literal(L"_") || !name.number(number) || number < firstNumber || number > lastNumber) {
            return false;
        }
    }
    if (timestamp) {
        if (!name.literal(L" ")) {
            return false;
        }
        if (date && !(name.digits(4) && name.literal(L"-") && name.digits(2) && name.literal(L"-") && name.digits(2) &&
                      name.literal(L" "))) {
            return false;
        }
        if (!(name.digits(2) && name.literal(L"-") && name.digits(2) && name.literal(L"-") && name.digits(2))) {
            return false;
        }
        if (millis && !(name.literal(L"-") && name.digits(3))) {
            return false;
        }
        // Only names without a number can meet again within a second.
        uint64_t repeat = 0;
        // A reader of its own, so a failed try leaves `name` in place for the plain extension
        // check below. "image 10-20-30-2.bmp" matches here with repeat 2.
        Reader suffix(name.rest());
        if (!index && suffix.literal(L"-") && suffix.number(repeat) && repeat > 0 &&
            sameIgnoringCase(suffix.rest(), extension)) {
            return true;
        }
    }
    return sameIgnoringCase(name.rest(), extension);
}

std::wstring SequenceNames::findIn(const std::filesystem::path& folder) const
{
    // The iteration order is unspecified, so with several matches any of them may be returned.
    // Subfolders count by their name too.
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        std::wstring name = entry.path().filename().wstring();
        if (mayGive(name)) {
            return name;
        }
    }
    return {};
}

} // namespace app
