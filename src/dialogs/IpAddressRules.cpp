#include "dialogs/IpAddressRules.h"

#include <QObject>
#include <QStringList>

namespace dialogs {

std::optional<quint32> parseIpv4(const QString& text)
{
    const QStringList parts = text.split(QLatin1Char('.'));
    if (parts.size() != 4)
        return std::nullopt;
    quint32 value = 0;
    for (const QString& part : parts) {
        if (part.isEmpty() || part.size() > 3 || (part.size() > 1 && part[0] == QLatin1Char('0')))
            return std::nullopt;
        for (QChar c : part)
            if (c < QLatin1Char('0') || c > QLatin1Char('9'))
                return std::nullopt;
        const uint v = part.toUInt();
        if (v > 255)
            return std::nullopt;
        value = (value << 8) | v;
    }
    return value;
}

namespace {
QString dotted(quint32 v)
{
    return QStringLiteral("%1.%2.%3.%4").arg(v >> 24).arg((v >> 16) & 0xFF).arg((v >> 8) & 0xFF).arg(v & 0xFF);
}
} // namespace

QString ipSettingsProblem(quint32 address, quint32 mask, quint32 gateway)
{
    const quint32 host = ~mask;
    if ((host & (host + 1)) != 0)
        return QObject::tr("The subnet mask %1 is not contiguous.").arg(dotted(mask));
    if (mask == 0)
        return QObject::tr("0.0.0.0 is no subnet mask.");
    if (host < 3)
        return QObject::tr("The subnet mask %1 leaves no room for hosts.").arg(dotted(mask));
    if ((address >> 24) == 0)
        return QObject::tr("%1 is not a host address.").arg(dotted(address));
    if ((address >> 24) == 127)
        return QObject::tr("%1 is a loopback address.").arg(dotted(address));
    if ((address >> 28) >= 0xE)
        return QObject::tr("%1 is a multicast or reserved address.").arg(dotted(address));
    if ((address & host) == 0)
        return QObject::tr("%1 is the network address of its subnet.").arg(dotted(address));
    if ((address & host) == host)
        return QObject::tr("%1 is the broadcast address of its subnet.").arg(dotted(address));
    if (gateway != 0) {
        if ((gateway & mask) != (address & mask))
            return QObject::tr("The gateway %1 is outside the subnet of %2.").arg(dotted(gateway), dotted(address));
        if (gateway == address || (gateway & host) == 0 || (gateway & host) == host)
            return QObject::tr("The gateway %1 is no other host of the subnet.").arg(dotted(gateway));
    }
    return {};
}

} // namespace dialogs
