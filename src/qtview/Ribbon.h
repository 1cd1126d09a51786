#pragma once
#include <QString>
#include <QTabWidget>
#include <QWidget>

class QFrame;
class QGridLayout;
class QHBoxLayout;
class QScrollArea;
class QToolButton;
class QVBoxLayout;

namespace QtGui {

// One group of the ribbon: a row of large tool buttons closed by a thin line. The title only names the group.
class RibbonButtonGroup : public QWidget {
public:
    explicit RibbonButtonGroup(QWidget* parent = nullptr);
    ~RibbonButtonGroup() override;

    void setTitle(const QString& title) { title_ = title; }
    QString title() const { return title_; }
    // Styles the button as a large ribbon button and appends it.
    void addButton(QToolButton* button);
    int buttonCount() const;
    // The first button whose object name matches (case-insensitively) is removed and destroyed.
    void removeButton(const QString& name);
    // Taken out of the row only; the button stays a child of the group.
    void removeButton(QToolButton* button);

private:
    QString title_;
    QGridLayout* gridLayout;
    QFrame* verticalLine;
    QVBoxLayout* verticalLayout;
    QHBoxLayout* horizontalLayout;
};

// The page of one ribbon tab: a horizontally scrolling row of groups, packed to the left.
class RibbonTabContent : public QWidget {
public:
    explicit RibbonTabContent(QWidget* parent = nullptr);
    ~RibbonTabContent() override;

    // Into the first group with that title (case-insensitively); the group is appended when missing.
    void addButton(const QString& group, QToolButton* button);
    void addGroup(const QString& group);
    int groupCount() const;
    // A group left without buttons is removed.
    void removeButton(const QString& group, const QString& buttonName);
    void removeButton(const QString& group, QToolButton* button);
    void removeGroup(const QString& group);

private:
    RibbonButtonGroup* findGroup(const QString& group) const;
    template <typename Button> void removeFromGroup(const QString& group, Button button);

    QGridLayout* gridLayout;
    QScrollArea* ribbonTabScrollArea;
    QWidget* ribbonTabScrollAreaContent;
    QGridLayout* gridLayout_2;
    QWidget* spacer;
    QHBoxLayout* ribbonHorizontalLayout;
};

// The ribbon: tabs of groups of buttons, found by name case-insensitively and made on demand.
class Ribbon : public QTabWidget {
public:
    explicit Ribbon(QWidget* parent = nullptr);
    ~Ribbon() override;

    // Always a new tab, after the others.
    QWidget* addTab(const QString& name);
    QWidget* addTab(const QIcon& icon, const QString& name);
    // Into the named group of the named tab; both are made when missing.
    void addButton(const QString& tab, const QString& group, QToolButton* button);
    void addGroup(const QString& tab, const QString& group);
    // Removes and destroys the button; an emptied group goes, and so does a tab left without groups.
    void removeButton(const QString& tab, const QString& group, const QString& buttonName);
    void removeButton(const QString& tab, const QString& group, QToolButton* button);
    void removeTab(const QString& name);

private:
    RibbonTabContent* findTab(const QString& name) const;
    RibbonTabContent* tabOrNew(const QString& name);
    template <typename Button> void removeFromTab(const QString& tab, const QString& group, Button button);
};

} // namespace QtGui
