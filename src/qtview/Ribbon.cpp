#include "qtview/Ribbon.h"

#include <QCoreApplication>
#include <QEvent>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QMetaObject>
#include <QScrollArea>
#include <QScrollBar>
#include <QToolButton>
#include <QVBoxLayout>

namespace QtGui {
namespace {

bool sameName(const QString& a, const QString& b)
{
    return a.toLower() == b.toLower();
}

// The strip's scroll area: while its horizontal scroll bar shows, it asks for the bar's height on top of the
// buttons, so that the ribbon (of fixed height) grows instead of the bar covering the captions.
class StripScrollArea : public QScrollArea {
public:
    explicit StripScrollArea(QWidget* parent) : QScrollArea(parent) { horizontalScrollBar()->installEventFilter(this); }

    QSize sizeHint() const override { return withBar(QScrollArea::sizeHint()); }
    QSize minimumSizeHint() const override { return withBar(QScrollArea::minimumSizeHint()); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched == horizontalScrollBar() && (event->type() == QEvent::Show || event->type() == QEvent::Hide)) {
            updateGeometry();
        }
        return QScrollArea::eventFilter(watched, event);
    }

private:
    // The base class remembers the content's first size hint, taken before any button was added.
    QSize withBar(QSize size) const
    {
        if (widget() != nullptr) {
            size.setHeight(widget()->sizeHint().height() + 2 * frameWidth());
        }
        if (horizontalScrollBar()->isVisibleTo(this)) {
            size.rheight() += horizontalScrollBar()->sizeHint().height();
        }
        return size;
    }
};

} // namespace

RibbonButtonGroup::RibbonButtonGroup(QWidget* parent) : QWidget(parent)
{
    if (objectName().isEmpty()) {
        setObjectName(QStringLiteral("RibbonButtonGroup"));
    }
    resize(150, 37);
    gridLayout = new QGridLayout(this);
    gridLayout->setObjectName(QStringLiteral("gridLayout"));
    gridLayout->setSpacing(0);
    gridLayout->setContentsMargins(0, 0, 0, 0);
    verticalLine = new QFrame(this);
    verticalLine->setObjectName(QStringLiteral("verticalLine"));
    verticalLine->setStyleSheet(QStringLiteral(" background-color: #565656;"));
    verticalLine->setFrameShadow(QFrame::Plain);
    verticalLine->setFrameShape(QFrame::VLine);
    verticalLine->setFixedWidth(1);
    gridLayout->addWidget(verticalLine, 0, 1);
    verticalLayout = new QVBoxLayout();
    verticalLayout->setObjectName(QStringLiteral("verticalLayout"));
    verticalLayout->setSpacing(0);
    verticalLayout->setContentsMargins(2, 2, 2, 0);
    horizontalLayout = new QHBoxLayout();
    horizontalLayout->setObjectName(QStringLiteral("horizontalLayout"));
    horizontalLayout->setSpacing(0);
    verticalLayout->addLayout(horizontalLayout);
    gridLayout->addLayout(verticalLayout, 0, 0);
    setWindowTitle(QCoreApplication::translate("RibbonButtonGroup", "Form"));
    QMetaObject::connectSlotsByName(this);
}

RibbonButtonGroup::~RibbonButtonGroup() = default;

void RibbonButtonGroup::addButton(QToolButton* button)
{
    button->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    // A fixed minimum width would let the layout squeeze a button below its caption when the strip outgrows the
    // window, cutting the caption. Without one, a tool button is never narrower than its size hint, which follows
    // its caption, and the strip scrolls instead. The hint is at least the icon's 64 pixels wide.
    button->setMinimumSize(0, 48);
    button->setAutoRaise(true);
    button->setIconSize(QSize(64, 48));
    button->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    button->setStyleSheet(QStringLiteral("QToolButton{margin: 0px 8px 0px 0px;}"));
    horizontalLayout->addWidget(button);
}

int RibbonButtonGroup::buttonCount() const
{
    return horizontalLayout->count();
}

void RibbonButtonGroup::removeButton(const QString& name)
{
    for (int i = 0; i < horizontalLayout->count(); ++i) {
        QWidget* w = horizontalLayout->itemAt(i)->widget();
        if (w != nullptr && sameName(w->objectName(), name)) {
            delete horizontalLayout->takeAt(i);
            delete w;
            return;
        }
    }
}

void RibbonButtonGroup::removeButton(QToolButton* button)
{
    horizontalLayout->removeWidget(button);
}

RibbonTabContent::RibbonTabContent(QWidget* parent) : QWidget(parent)
{
    if (objectName().isEmpty()) {
        setObjectName(QStringLiteral("RibbonTabContent"));
    }
    resize(400, 120);
    gridLayout = new QGridLayout(this);
    gridLayout->setObjectName(QStringLiteral("gridLayout"));
    gridLayout->setSpacing(0);
    gridLayout->setContentsMargins(0, 0, 0, 0);
    ribbonTabScrollArea = new StripScrollArea(this);
    ribbonTabScrollArea->setObjectName(QStringLiteral("ribbonTabScrollArea"));
    ribbonTabScrollArea->setFrameShape(QFrame::NoFrame);
    ribbonTabScrollArea->setFrameShadow(QFrame::Plain);
    ribbonTabScrollArea->setLineWidth(0);
    ribbonTabScrollArea->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    ribbonTabScrollArea->setWidgetResizable(true);
    ribbonTabScrollAreaContent = new QWidget();
    ribbonTabScrollAreaContent->setObjectName(QStringLiteral("ribbonTabScrollAreaContent"));
    ribbonTabScrollAreaContent->setGeometry(QRect(0, 0, 400, 104));
    gridLayout_2 = new QGridLayout(ribbonTabScrollAreaContent);
    gridLayout_2->setObjectName(QStringLiteral("gridLayout_2"));
    gridLayout_2->setSpacing(0);
    gridLayout_2->setContentsMargins(0, 4, 0, 0);
    spacer = new QWidget(ribbonTabScrollAreaContent);
    spacer->setObjectName(QStringLiteral("spacer"));
    QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    policy.setHorizontalStretch(0);
    policy.setVerticalStretch(0);
    policy.setHeightForWidth(spacer->sizePolicy().hasHeightForWidth());
    spacer->setSizePolicy(policy);
    gridLayout_2->addWidget(spacer, 0, 1, 1, 1);
    ribbonHorizontalLayout = new QHBoxLayout();
    ribbonHorizontalLayout->setObjectName(QStringLiteral("ribbonHorizontalLayout"));
    ribbonHorizontalLayout->setSpacing(0);
    ribbonHorizontalLayout->setContentsMargins(0, 3, 0, 0);
    gridLayout_2->addLayout(ribbonHorizontalLayout, 0, 0, 1, 1);
    ribbonTabScrollArea->setWidget(ribbonTabScrollAreaContent);
    gridLayout->addWidget(ribbonTabScrollArea, 0, 0, 1, 1);
    setWindowTitle(QCoreApplication::translate("RibbonTabContent", "Form"));
    QMetaObject::connectSlotsByName(this);
}

RibbonTabContent::~RibbonTabContent() = default;

RibbonButtonGroup* RibbonTabContent::findGroup(const QString& group) const
{
    for (int i = 0; i < ribbonHorizontalLayout->count(); ++i) {
        auto* g = static_cast<RibbonButtonGroup*>(ribbonHorizontalLayout->itemAt(i)->widget());
        if (g != nullptr && sameName(g->title(), group)) {
            return g;
        }
    }
    return nullptr;
}

void RibbonTabContent::addButton(const QString& group, QToolButton* button)
{
    RibbonButtonGroup* g = findGroup(group);
    if (g == nullptr) {
        addGroup(group);
        g = findGroup(group);
    }
    g->addButton(button);
}

void RibbonTabContent::addGroup(const QString& group)
{
    auto* g = new RibbonButtonGroup();
    g->setTitle(group);
    ribbonHorizontalLayout->addWidget(g);
}

int RibbonTabContent::groupCount() const
{
    return ribbonHorizontalLayout->count();
}

template <typename Button> void RibbonTabContent::removeFromGroup(const QString& group, Button button)
{
    RibbonButtonGroup* g = findGroup(group);
    if (g == nullptr) {
        return;
    }
    g->removeButton(button);
    if (g->buttonCount() == 0) {
        removeGroup(group);
    }
}

void RibbonTabContent::removeButton(const QString& group, const QString& buttonName)
{
    removeFromGroup(group, buttonName);
}

void RibbonTabContent::removeButton(const QString& group, QToolButton* button)
{
    removeFromGroup(group, button);
}

void RibbonTabContent::removeGroup(const QString& group)
{
    RibbonButtonGroup* g = findGroup(group);
    if (g == nullptr) {
        return;
    }
    ribbonHorizontalLayout->removeWidget(g);
    delete g;
}

Ribbon::Ribbon(QWidget* parent) : QTabWidget(parent)
{
    setObjectName(QStringLiteral("Ribbon"));
    setAutoFillBackground(true);
    setIconSize(QSize(0, 0));
}

Ribbon::~Ribbon() = default;

QWidget* Ribbon::addTab(const QString& name)
{
    auto* content = new RibbonTabContent();
    QTabWidget::addTab(content, name);
    return content;
}

QWidget* Ribbon::addTab(const QIcon& icon, const QString& name)
{
    auto* content = new RibbonTabContent();
    QTabWidget::addTab(content, icon, name);
    return content;
}

RibbonTabContent* Ribbon::findTab(const QString& name) const
{
    for (int i = 0; i < count(); ++i) {
        if (sameName(tabText(i), name)) {
            return static_cast<RibbonTabContent*>(widget(i));
        }
    }
    return nullptr;
}

RibbonTabContent* Ribbon::tabOrNew(const QString& name)
{
    RibbonTabContent* tab = findTab(name);
    if (tab == nullptr) {
        addTab(name);
        tab = findTab(name);
    }
    return tab;
}

void Ribbon::addButton(const QString& tab, const QString& group, QToolButton* button)
{
    tabOrNew(tab)->addButton(group, button);
}

void Ribbon::addGroup(const QString& tab, const QString& group)
{
    tabOrNew(tab)->addGroup(group);
}

template <typename Button> void Ribbon::removeFromTab(const QString& tab, const QString& group, Button button)
{
    RibbonTabContent* content = findTab(tab);
    if (content == nullptr) {
        return;
    }
    content->removeButton(group, button);
    if (content->groupCount() == 0) {
        removeTab(tab);
    }
}

void Ribbon::removeButton(const QString& tab, const QString& group, const QString& buttonName)
{
    removeFromTab(tab, group, buttonName);
}

void Ribbon::removeButton(const QString& tab, const QString& group, QToolButton* button)
{
    removeFromTab(tab, group, button);
}

void Ribbon::removeTab(const QString& name)
{
    for (int i = 0; i < count(); ++i) {
        if (sameName(tabText(i), name)) {
            QWidget* page = widget(i);
            QTabWidget::removeTab(i);
            delete page;
            return;
        }
    }
}

} // namespace QtGui
