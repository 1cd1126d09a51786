#pragma once
#include <QLocale>
#include <QString>

#include <cstdint>

namespace vyn::ui {

// An integer value as its representation shows it: "True"/"False", "0x..." in lower-case hexadecimal, a dotted
// IPv4 address, a colon-separated MAC address, or a signed decimal number.
QString propertyValueText(int64_t value, int representation);

// A float value in the device's display notation: exponent form for scientific notation, whole numbers from
// 10^precision upward, otherwise at most `precision` significant digits.
QString formatFloatValue(int notation, int64_t precision, const QLocale& locale, double value);

} // namespace vyn::ui
