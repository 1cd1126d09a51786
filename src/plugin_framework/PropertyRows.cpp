/*
 * Turns a list of PropertyRow descriptions into rows of a property dock. For each description
 * makeRow picks the dock's add call by kind, applies the options of that kind and then attaches
 * the handlers. buildPropertyRows adds what all kinds share, the tooltip and the disabled state,
 * and last hands the row to the description's made callback. No state is kept between calls.
 */
#include "plugin_framework/PropertyRows.h"

namespace app::Plugin {
namespace {

// Empty handlers are left out, because calling an empty std::function throws
// std::bad_function_call. The list gets a copy, so the description need not outlive the build.
template <typename Handler, typename List> void attach(const Handler& handler, List& list)
{
    if (handler) {
        list.push_back(handler);
    }
}

std::shared_ptr<app::IPropertyViewParameter> makeRow(app::IPropertyView& dock, const std::wstring& category,
                                                     const PropertyRow& r)
{
    // Each case returns its row as soon as it is set up; a case whose add call gave no row breaks
    // out to the shared empty result.
    switch (r.kind) {
    case RowKind::Switch:
        if (auto row = dock.addSwitchParameter(category, r.group, r.label, r.on)) {
            attach(r.onSwitch, row->onValueChanged);
            return row;
        }
        break;
    case RowKind::Range: {
        // This tests whether an increment was given, not its value: an increment of 0 still takes
        // the longer call. Only that branch may dereference the optional.
        auto row = !r.increment ? dock.addRangeParameter(category, r.group, r.label, r.value, r.minimum, r.maximum)
                                : dock.addRangeParameter(category, r.group, r.label, r.value, r.minimum, r.maximum,
                                                         *r.increment, {}, r.representation, false, false);
        if (row) {
            // The row is still added under its real label; only the label set on it afterwards is
            // empty.
            if (r.hideLabel) {
                row->setLabel(L"");
            }
            attach(r.onRange, row->onValueChanged);
            return row;
        }
        break;
    }
    case RowKind::Number:
        if (auto row = dock.addAbsParameter(category, r.group, r.label, r.number, r.lowest, r.highest)) {
            attach(r.onNumber, row->onValueChanged);
            return row;
        }
        break;
    case RowKind::Color:
        if (auto row = dock.addColorParameter(category, r.group, r.label, r.color)) {
            attach(r.onColor, row->onColorChanged);
            return row;
        }
        break;
    case RowKind::List:
        if (auto row = dock.addListParameter(category, r.group, r.label, r.entries, r.text)) {
            if (r.hideLabel) {
                row->setLabel(L"");
            }
            attach(r.onText, row->onValueChanged);
            return row;
        }
        break;
    case RowKind::DynList:
        if (auto row = dock.addDynListParameter(category, r.group, r.label, r.entries, r.text)) {
            attach(r.onAdded, row->onAdded);
            attach(r.onRemoved, row->onRemoved);
            // The shared onText handler means selection here, while the other three handlers go to
            // the lists of their own names.
            attach(r.onText, row->onSelected);
            attach(r.onEdited, row->onEdited);
            return row;
        }
        break;
    case RowKind::Text:
        if (auto row = dock.addStringParameter(category, r.group, r.label, r.text)) {
            if (r.editable) {
                row->setReadOnly(false);
            }
            attach(r.onText, row->onValueChanged);
            return row;
        }
        break;
    case RowKind::Push:
        if (auto row = dock.addPushParameter(category, r.group, r.label)) {
            // An empty text leaves the button with whatever the dock gave it.
            if (!r.text.empty()) {
                row->setText(r.text);
            }
            if (r.hideLabel) {
                row->setLabel(L"");
            }
            attach(r.onPress, row->onPressed);
            return row;
        }
        break;
    case RowKind::Filename:
        if (auto row = dock.addFilenameParameter(category, r.group, r.label, r.text)) {
            attach(r.onText, row->onValueChanged);
            // The browse button reuses onPress, so one description can handle both a changed name
            // and a press.
            attach(r.onPress, row->onBrowse);
            return row;
        }
        break;
    // Info rows attach no handler, so one set in the description has no effect.
    case RowKind::Info:
        if (auto row = dock.addInfoParameter(category, r.group, r.label, r.text)) {
            if (r.hideLabel) {
                row->setLabel(L"");
            }
            return row;
        }
        break;
    }
    return nullptr;
}

} // namespace

std::vector<std::shared_ptr<app::IPropertyViewParameter>>
buildPropertyRows(app::IPropertyView& dock, const std::wstring& category, const std::vector<PropertyRow>& rows)
{
    std::vector<std::shared_ptr<app::IPropertyViewParameter>> made;
    made.reserve(rows.size());
    for (const auto& r : rows) {
        auto row = makeRow(dock, category, r);
        if (row) {
            if (!r.toolTip.empty()) {
                row->setToolTip(r.toolTip);
            }
            if (r.disabled) {
                row->setEnabled(false);
            }
        }
        // Called for a missing row too: a slot filled by keepRow is then emptied and does not keep
        // a row from an earlier build.
        if (r.made) {
            r.made(row);
        }
        // Missing rows are pushed as well, so made[i] belongs to rows[i]: if the second of three
        // fails, the result is row, empty, row. The move comes last because the steps above still
        // use the row.
        made.push_back(std::move(row));
    }
    return made;
}

} // namespace app::Plugin
