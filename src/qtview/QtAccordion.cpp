#include "qtview/QtAccordion.h"

#include "qtview/QtMenuButton.h"

#include <QFrame>
#include <QHeaderView>
#include <QScrollBar>
#include <QVBoxLayout>

namespace app::QtView {
namespace {

QIcon arrow(bool open)
{
    return QIcon(dataPixmap(open ? L"arrow-down.png" : L"arrow-left.png"));
}

} // namespace

QtCategoryButton::QtCategoryButton(const QString& text, QWidget* parent, QtAccordionPage* page)
    : QPushButton(text, parent), page_(page)
{
    setStyleSheet(
        QStringLiteral("QPushButton { background-color: #252526;text-align: left;padding-left: 4px;border: none;}"));
    setIcon(arrow(false));
    setMinimumHeight(28);
    connect(this, &QPushButton::pressed, this, [this] { toggle(); });
}

void QtCategoryButton::toggle()
{
    if (page_->isExpanded()) {
        page_->setExpanded(false);
        fireEvent(onCollapsed, static_cast<IViewBase*>(this));
    } else {
        page_->setExpanded(true);
        fireEvent(onExpanded, static_cast<IViewBase*>(this));
    }
}

QtAccordionPage::QtAccordionPage(QTreeWidget* tree, std::wstring title) : QTreeWidgetItem(0), title_(std::move(title))
{
    header = new QtCategoryButton(QString::fromStdWString(title_), tree, this);
    header->onExpanded.push_back([this, tree](IViewBase*) {
        auto* accordion = static_cast<QtAccordion*>(tree);
        if (accordion->multiExpand()) {
            return;
        }
        for (QtAccordionPage* page : accordion->pages()) {
            if (page->title() != title_) {
                page->setExpanded(false);
            }
        }
    });
    tree->addTopLevelItem(this);
    tree->setItemWidget(this, 0, header);
    contentFrame_ = new QFrame(tree);
    contentFrame_->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Expanding);
    contentLayout_ = new QVBoxLayout(contentFrame_);
    contentLayout_->setContentsMargins(0, 0, 0, 0);
    contentLayout_->setSpacing(0);
    contentItem_ = new QTreeWidgetItem(0);
    contentItem_->setDisabled(true);
    addChild(contentItem_);
    tree->setItemWidget(contentItem_, 0, contentFrame_);
}

QtAccordionPage::~QtAccordionPage() = default;

void QtAccordionPage::updateSize()
{
    QSize total(0, 0);
    for (int i = 0; i < contentLayout_->count(); ++i) {
        QWidget* w = contentLayout_->itemAt(i)->widget();
        if (w == nullptr) {
            continue;
        }
        w->updateGeometry();
        w->update();
        total += w->size();
    }
    contentItem_->setSizeHint(0, total);
    contentFrame_->update();
    contentLayout_->update();
}

QtAccordion::QtAccordion(QWidget* parent) : QTreeWidget(parent)
{
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    setRootIsDecorated(true);
    setIndentation(0);
    header()->hide();
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    verticalScrollBar()->setSingleStep(16);
    connect(this, &QTreeWidget::itemCollapsed, this, [](QTreeWidgetItem* item) {
        if (auto* page = dynamic_cast<QtAccordionPage*>(item)) {
            page->header->setIcon(arrow(false));
        }
    });
    connect(this, &QTreeWidget::itemExpanded, this, [](QTreeWidgetItem* item) {
        if (auto* page = dynamic_cast<QtAccordionPage*>(item)) {
            page->header->setIcon(arrow(true));
        }
    });
}

QtAccordion::~QtAccordion() = default;

QtAccordionPage* QtAccordion::addPage(const std::wstring& title)
{
    auto* page = new QtAccordionPage(this, title);
    pages_.push_back(page);
    return page;
}

void QtAccordion::clear()
{
    QTreeWidget::clear();
    pages_.clear();
}

} // namespace app::QtView
