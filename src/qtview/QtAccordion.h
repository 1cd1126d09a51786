#pragma once
#include "view_interfaces/IViewBase.h"

#include <QPushButton>
#include <QTreeWidget>

#include <string>

class QFrame;
class QVBoxLayout;

namespace app::QtView {

class QtAccordionPage;

// The header button of an accordion page: opens and closes its page on press.
class QtCategoryButton : public QPushButton, public IViewBase {
public:
    QtCategoryButton(const QString& text, QWidget* parent, QtAccordionPage* page);

    QtAccordionPage* page() const { return page_; }

    std::vector<std::function<void(IViewBase*)>> onCollapsed;
    std::vector<std::function<void(IViewBase*)>> onExpanded;

private:
    void toggle();

    QtAccordionPage* page_;
};

// One page: a header row and, below it, a content row into which the dock puts its widgets.
class QtAccordionPage : public QTreeWidgetItem {
public:
    QtAccordionPage(QTreeWidget* tree, std::wstring title);
    ~QtAccordionPage() override;

    QVBoxLayout* content() const { return contentLayout_; }
    QFrame* contentFrame() const { return contentFrame_; }
    // The content row takes the summed current heights of the content widgets.
    void updateSize();
    const std::wstring& title() const { return title_; }

    QtCategoryButton* header = nullptr;

private:
    QTreeWidgetItem* contentItem_;
    QFrame* contentFrame_;
    QVBoxLayout* contentLayout_;
    std::wstring title_;
};

// A vertical list of collapsible pages. With multiExpand off, opening a page through its header closes the pages
// of other titles.
class QtAccordion : public QTreeWidget {
public:
    explicit QtAccordion(QWidget* parent);
    ~QtAccordion() override;

    QtAccordionPage* addPage(const std::wstring& title);
    std::vector<QtAccordionPage*> pages() const { return pages_; }
    void clear();
    bool multiExpand() const { return multiExpand_; }
    void setMultiExpand(bool multiExpand) { multiExpand_ = multiExpand; }

private:
    std::vector<QtAccordionPage*> pages_;
    bool multiExpand_ = true;
};

} // namespace app::QtView
