#include "dialogs/FormGroupBox.h"

#include "vyn_ui/UiStyle.h"

#include <QFormLayout>
#include <QLabel>
#include <QVBoxLayout>

FormGroupBox::FormGroupBox(const QString& title) : QFrame(nullptr)
{
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 8);
    auto* titleLabel = new QLabel(title, this);
    titleLabel->setStyleSheet(vyn::ui::uiStyle.groupTitleStyleSheet);
    outer->addWidget(titleLabel);
    formLayout = new QFormLayout;
    formLayout->setContentsMargins(7, 0, 7, 0);
    formLayout->setLabelAlignment(Qt::AlignRight);
    outer->addLayout(formLayout);
    outer->addStretch(1); // a panel given more height than it needs keeps its title bar at the top
}

void FormGroupBox::clearRows()
{
    clearLayout(formLayout, true);
    clear();
}

namespace {
void dispose(QLayoutItem* item, bool deleteWidgets)
{
    if (!item)
        return;
    if (deleteWidgets && item->widget()) {
        item->widget()->hide(); // out of the layout, it would otherwise linger over the new rows
        item->widget()->deleteLater();
    }
    if (QLayout* nested = item->layout())
        clearLayout(nested, deleteWidgets);
    delete item;
}
} // namespace

void clearLayout(QLayout* layout, bool deleteWidgets)
{
    // A form keeps an empty row for every item taken out of it; its rows are taken as a whole instead.
    if (auto* form = qobject_cast<QFormLayout*>(layout)) {
        while (form->rowCount() > 0) {
            const QFormLayout::TakeRowResult row = form->takeRow(0);
            dispose(row.labelItem, deleteWidgets);
            dispose(row.fieldItem, deleteWidgets);
        }
        return;
    }
    while (layout->count() > 0)
        dispose(layout->takeAt(0), deleteWidgets);
}
