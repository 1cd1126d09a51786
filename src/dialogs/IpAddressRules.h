// What the IP configuration panel accepts: addresses as strict dotted decimal text, and address, mask and gateway
// that make sense together. A camera given a wrong persistent setting is unreachable after its next start, so the
// panel refuses such input before anything is written.
#pragma once

#include <QString>
#include <optional>

namespace dialogs {

// "a.b.c.d" with four decimal parts 0..255; a part with a leading zero is refused (C parsers read it as octal).
std::optional<quint32> parseIpv4(const QString& text);

// The reason why a host cannot use these settings, empty when it can. The mask must be contiguous and leave room
// for hosts; the address must be a host of its subnet (not the network or broadcast address, not 0.x.x.x,
// loopback, multicast or reserved); the gateway, unless 0.0.0.0 (none), must be another host of that subnet.
QString ipSettingsProblem(quint32 address, quint32 mask, quint32 gateway);

} // namespace dialogs
