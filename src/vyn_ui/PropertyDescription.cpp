#include "vyn_ui/PropertyDescription.h"
#include "vyn_ui/PropertyInfoBox.h"

#include "vyn/PropBoolean.h"
#include "vyn/PropEnumEntry.h"
#include "vyn/PropEnumeration.h"
#include "vyn/PropFloat.h"
#include "vyn/PropInteger.h"
#include "vyn/PropString.h"
#include "vyn/ThreadHandOff.h"
#include "vyn/VYNException.h"

#include <QCoreApplication>
#include <QEvent>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>

#include <algorithm>
#include <cmath>

namespace vyn::ui {

QString propertyValueText(int64_t value, int representation)
{
    const auto byte = [value](int shift) {
        return static_cast<qulonglong>((static_cast<uint64_t>(value) >> shift) & 0xff);
    };
    switch (representation) {
    case 2:
        return value != 0 ? QStringLiteral("True") : QStringLiteral("False");
    case 4:
        return QStringLiteral("0x%1").arg(static_cast<qlonglong>(value), 0, 16);
    case 5:
        return QStringLiteral("%1.%2.%3.%4").arg(byte(24)).arg(byte(16)).arg(byte(8)).arg(byte(0));
    case 6: {
        QString text;
        for (int shift = 40; shift >= 0; shift -= 8) {
            if (!text.isEmpty())
                text += QLatin1Char(':');
            text += QStringLiteral("%1").arg(byte(shift), 2, 16, QLatin1Char('0'));
        }
        return text;
    }
    default:
        return QString::number(static_cast<qlonglong>(value), 10);
    }
}

QString formatFloatValue(int notation, int64_t precision, const QLocale& locale, double value)
{
    const int digits = static_cast<int>(std::clamp<int64_t>(precision, 0, 300));
    if (notation == 2)
        return locale.toString(value, 'E', digits);
    if (value >= std::pow(10.0, digits))
        return locale.toString(value, 'F', 0);
    return locale.toString(value, 'G', digits);
}

} // namespace vyn::ui

namespace {

// Device texts are escaped: a camera's names, descriptions and user-set strings are not markup.
QString html(const std::string& text)
{
    return QString::fromUtf8(text).toHtmlEscaped();
}

QString redLine(const QString& label, const std::string& message)
{
    return QStringLiteral("%1<span style='color:red'>%2</span><br/>").arg(label, html(message));
}

} // namespace

namespace {

const int refreshEventType = QEvent::registerEventType();

} // namespace

PropertyInfoBox::PropertyInfoBox(QWidget* parent) : QTextEdit(parent)
{
    setReadOnly(true);
}

PropertyInfoBox::~PropertyInfoBox()
{
    // First: ending the registration waits for a notification in flight, which may still post to this box.
    follow(vyn::Property());
}

void PropertyInfoBox::showProperty(vyn::Property property)
{
    follow(property);
    try {
        setHtml(describe(property));
    } catch (const std::exception& e) {
        setText(QString::fromUtf8(e.what()));
    }
    format();
}

void PropertyInfoBox::clearProperty()
{
    follow(vyn::Property());
    clear();
}

void PropertyInfoBox::follow(vyn::Property property)
{
    if (notificationToken)
        shown.eventRemoveNotification(notificationToken, vyn::Error::ignoreError());
    notificationToken = nullptr;
    QCoreApplication::removePostedEvents(this, refreshEventType);
    shown = std::move(property);
    if (shown.isEmpty())
        return;
    // Library thread: only posts, and at most one refresh waits.
    notificationToken = shown.eventAddNotification(
        [this](vyn::Property&) {
            QCoreApplication::removePostedEvents(this, refreshEventType);
            auto* event = new QEvent(static_cast<QEvent::Type>(refreshEventType));
            vyn::handOver(event);
            QCoreApplication::postEvent(this, event);
        },
        vyn::Error::ignoreError());
}

void PropertyInfoBox::customEvent(QEvent* event)
{
    vyn::takeOver(event);
    if (event->type() != refreshEventType || shown.isEmpty())
        return;
    // A feature that can no longer be described belongs to a device that went away: nothing of it stays.
    QString text;
    try {
        text = describe(shown);
    } catch (const std::exception&) {
        clearProperty();
        return;
    }
    setHtml(text);
    format();
}

QString PropertyInfoBox::describe(const vyn::Property& property) const
{
    auto& strict = vyn::Error::followLibraryBehavior();
    const std::string name = property.name(strict);
    const std::string description = property.description(strict);
    QString text = QStringLiteral("<p style='margin-bottom:0px'><b>%1</b></p>").arg(html(name));
    if (!description.empty())
        text += QStringLiteral("<p style='margin-top:0px;margin-bottom:5px'>%1</p>").arg(html(description));
    text += QStringLiteral("<p style='margin-top:0px'>");
    const bool locked = property.isLocked(strict);
    const bool readOnly = property.isReadOnly(strict);
    if (readOnly)
        text += QStringLiteral("Access: Read-Only<br/>");
    else if (locked)
        text += QStringLiteral("Access: Readable, Locked<br/>");
    else
        text += QStringLiteral("Access: Readable, Writable<br/>");
    switch (static_cast<int>(property.type(strict))) {
    case 1:
        text += typeDetails(property.castToInteger(strict));
        break;
    case 2:
        text += typeDetails(property.castToFloat(strict));
        break;
    case 3:
        text += typeDetails(property.castToEnumeration(strict));
        break;
    case 4:
        text += typeDetails(property.castToBoolean(strict));
        break;
    case 5:
        text += typeDetails(property.castToString(strict));
        break;
    case 7:
        text += QStringLiteral("Type: Category<br/>");
        break;
    default:
        break;
    }
    text += QStringLiteral("</p>");
    return text;
}

QString PropertyInfoBox::typeDetails(vyn::PropBoolean property) const
{
    QString text = QStringLiteral("Type: Boolean<br/>");
    vyn::Error err(vyn::ErrorMode::Record);
    const bool value = property.getValue(err);
    if (err.isError())
        text += redLine(QStringLiteral("Value: "), err.message());
    else
        text += QStringLiteral("Value: %1<br/>").arg(value ? QStringLiteral("True") : QStringLiteral("False"));
    return text;
}

QString PropertyInfoBox::typeDetails(vyn::PropEnumeration property) const
{
    QString text = QStringLiteral("Type: Enumeration<br/>");
    vyn::Error err(vyn::ErrorMode::Record);
    const vyn::PropEnumEntry selected = property.selectedEntry(err);
    std::string selectedName;
    if (!err.isError() && !selected.isEmpty())
        selectedName = selected.name(err);
    if (err.isError())
        text += redLine(QStringLiteral("Value: "), err.message());
    else
        text += QStringLiteral("Value: %1<br/>").arg(html(selectedName));
    text += QStringLiteral("Possible Values: ");
    const auto entries = property.entries(err);
    if (err.isError())
        return text + redLine(QString(), err.message());
    QStringList available, unavailable;
    for (const auto& entry : entries) {
        const QString entryName = html(entry.name(vyn::Error::ignoreError()));
        (entry.isAvailable(vyn::Error::ignoreError()) ? available : unavailable) << entryName;
    }
    text += available.join(QStringLiteral(", ")) + QStringLiteral("<br/>");
    if (!unavailable.isEmpty())
        text +=
            QStringLiteral("Unavailable Values: ") + unavailable.join(QStringLiteral(", ")) + QStringLiteral("<br/>");
    return text;
}

namespace {

// The limits and the increment or valid value set of a writable numeric feature, each number written by text().
template <typename P, typename Text> QString limits(const P& property, Text text)
{
    QString out;
    vyn::Error err(vyn::ErrorMode::Record);
    const auto minimum = property.minimum(err);
    if (!err.isError())
        out += QStringLiteral("Minimum: %1<br/>").arg(text(minimum));
    const auto maximum = property.maximum(err);
    if (!err.isError())
        out += QStringLiteral("Maximum: %1<br/>").arg(text(maximum));
    const int mode = static_cast<int>(property.incrementMode(vyn::Error::ignoreError()));
    if (mode == 0) {
        const auto increment = property.increment(err);
        if (err.isError())
            out += redLine(QStringLiteral("Increment: "), err.message());
        else
            out += QStringLiteral("Increment: %1<br/>").arg(text(increment));
    } else if (mode == 1) {
        const auto values = property.validValueSet(err);
        if (err.isError()) {
            out += redLine(QStringLiteral("Valid Value Set: "), err.message());
        } else {
            QStringList list;
            for (auto v : values)
                list << text(v);
            out += QStringLiteral("Valid Value Set: %1<br/>").arg(list.join(QStringLiteral(", ")));
        }
    }
    return out;
}

} // namespace

QString PropertyInfoBox::typeDetails(vyn::PropFloat property) const
{
    QString text = QStringLiteral("Type: Float<br/>");
    auto& ignore = vyn::Error::ignoreError();
    const int notation = static_cast<int>(property.displayNotation(ignore));
    const int64_t precision = property.displayPrecision(ignore);
    const std::string unit = property.unit(ignore);
    if (!unit.empty())
        text += QStringLiteral("Unit: %1<br/>").arg(html(unit));
    const QLocale loc = locale();
    const auto format = [&](double v) { return vyn::ui::formatFloatValue(notation, precision, loc, v); };
    text += QStringLiteral("Value: %1<br/>").arg(format(property.getValue(vyn::Error::followLibraryBehavior())));
    if (property.isReadOnly(vyn::Error::followLibraryBehavior()))
        return text;
    return text + limits(property, format);
}

QString PropertyInfoBox::typeDetails(vyn::PropInteger property) const
{
    QString text = QStringLiteral("Type: Integer<br/>");
    const int representation = static_cast<int>(property.representation(vyn::Error::followLibraryBehavior()));
    const std::string unit = property.unit(vyn::Error::ignoreError());
    if (!unit.empty())
        text += QStringLiteral("Unit: %1<br/>").arg(html(unit));
    text +=
        QStringLiteral("Value: %1<br/>")
            .arg(vyn::ui::propertyValueText(property.getValue(vyn::Error::followLibraryBehavior()), representation));
    if (property.isReadOnly(vyn::Error::followLibraryBehavior()))
        return text;
    return text + limits(property, [](int64_t v) { return QString::number(static_cast<qlonglong>(v)); });
}

QString PropertyInfoBox::typeDetails(vyn::PropString property) const
{
    QString text = QStringLiteral("Type: String<br/>");
    try {
        QString value = html(property.getValue(vyn::Error::followLibraryBehavior()));
        value.replace(QStringLiteral("@"), QStringLiteral("<span>@</span>"));
        text += QStringLiteral("Value: %1<br/>").arg(value);
    } catch (const vyn::VYNException& e) {
        text += redLine(QStringLiteral("Value: "), e.what());
    }
    if (property.isReadOnly(vyn::Error::followLibraryBehavior()))
        return text;
    try {
        const uint64_t length = property.maxLength(vyn::Error::followLibraryBehavior());
        text += QStringLiteral("Maximum Length: %1<br/>").arg(static_cast<qulonglong>(length));
    } catch (...) {
    }
    return text;
}

void PropertyInfoBox::format()
{
    // Read-only first: setReadOnly makes the text selectable again.
    setReadOnly(true);
    setTextInteractionFlags(Qt::NoTextInteraction);
    setContentsMargins(8, 8, 8, 8);
    setStyleSheet(QStringLiteral("QTextEdit {font-size: 13px;}"));
    bool first = true;
    for (QTextBlock block = document()->begin(); block.isValid(); block = block.next()) {
        QTextCursor cursor(block);
        QTextBlockFormat blockFormat = block.blockFormat();
        blockFormat.setLineHeight(first ? 160 : 120, QTextBlockFormat::ProportionalHeight);
        cursor.setBlockFormat(blockFormat);
        first = false;
    }
}
