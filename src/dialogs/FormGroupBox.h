// The titled form panel of the device-selection dialog's right-hand column: a title bar above label/value rows.
#pragma once

#include <QFrame>

class QFormLayout;
class QLayout;

class FormGroupBox : public QFrame {
    Q_OBJECT
public:
    explicit FormGroupBox(const QString& title);

    // Removes every row (their widgets are deleted later), then tells the derived panel through clear().
    void clearRows();
    // Called after the rows are gone; a panel that keeps pointers to its row widgets forgets them here.
    virtual void clear() {}

    QFormLayout* formLayout = nullptr;
};

// Empties a layout and its nested layouts; the widgets of the removed items are deleted later when asked.
void clearLayout(QLayout* layout, bool deleteWidgets);
