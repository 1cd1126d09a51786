#include "qtview/QTitleBar.h"

#include "application_qt/Startup.h"
#include "qtview/QtMenuButton.h"

#include <QMouseEvent>
#include <QPainter>
#include <QStyleOption>

#include <stdexcept>

namespace app::QtView {
namespace {

const QString plainButtonStyle =
    QStringLiteral("QToolButton { padding: 1px;margin: 0px;min-width: 24px;min-height: 30px;}");
const QString popupButtonStyle =
    QStringLiteral("QToolButton { padding: 1px;margin: 0px;padding-right: 8px;min-width: 32px;min-height: 30px;}");

QWidget* requireWindow(QWidget* parent)
{
    if (parent == nullptr) {
        throw std::invalid_argument("Parent must be a QCustomWindow object (cannot be null).");
    }
    return parent;
}

} // namespace

QTitleBar::QTitleBar(QWidget* parent) : QWidget(requireWindow(parent)), window_(parent), layout_(this)
{
    setObjectName(QStringLiteral("QTitleBar"));
    setFixedHeight(35);
    layout_.setSpacing(2);
    layout_.setContentsMargins(1, 1, 7, 4);

    auto* icon = new QLabel(this);
    icon->setObjectName(QStringLiteral("titleBarIcon"));
    icon->setPixmap(dataPixmap(L"favicon_16x16.png"));
    icon->setScaledContents(false);
    icon->setStyleSheet(QStringLiteral("QLabel { padding-left: 0px; min-width: 32px; }"));
    titleLabel_.setObjectName(QStringLiteral("titleBarTitle"));
    titleLabel_.setAlignment(Qt::AlignCenter);
    minimizeButton_.setText(QStringLiteral("-"));
    maximizeButton_.setText(QStringLiteral("+"));
    closeButton_.setText(QStringLiteral("X"));
    minimizeButton_.setObjectName(QStringLiteral("minimizeButton"));
    maximizeButton_.setObjectName(QStringLiteral("maximizeButton"));
    closeButton_.setObjectName(QStringLiteral("closeButton"));
    for (QToolButton* b : {&minimizeButton_, &maximizeButton_, &closeButton_}) {
        b->setStyleSheet(plainButtonStyle);
    }
    layout_.addWidget(icon);
    layout_.addWidget(&titleLabel_, 1);
    layout_.addWidget(&minimizeButton_);
    layout_.addWidget(&maximizeButton_);
    layout_.addWidget(&closeButton_);

    connect(&closeButton_, &QToolButton::clicked, window_, [this] { window_->close(); });
    connect(&minimizeButton_, &QToolButton::clicked, window_, [this] { window_->showMinimized(); });
    connect(&maximizeButton_, &QToolButton::clicked, window_, [this] { toggleMaximized(); });
    connect(window_, &QWidget::windowTitleChanged, &titleLabel_, &QLabel::setText);
}

// The member widgets go before the QWidget base deletes its children; take them out of the layout first.
QTitleBar::~QTitleBar()
{
    for (QWidget* w : {static_cast<QWidget*>(&titleLabel_), static_cast<QWidget*>(&minimizeButton_),
                       static_cast<QWidget*>(&maximizeButton_), static_cast<QWidget*>(&closeButton_)}) {
        layout_.removeWidget(w);
    }
}

void QTitleBar::toggleMaximized()
{
    if (window_->isMaximized()) {
        window_->showNormal();
    } else {
        window_->showMaximized();
    }
}

void QTitleBar::addButton(QToolButton* button, int side)
{
    button->setStyleSheet(button->popupMode() == QToolButton::InstantPopup ? popupButtonStyle : plainButtonStyle);
    int index = 0;
    if (side != 0) {
        index = layout_.count() - 3;
    } else {
        int leading = 0;
        while (leading < static_cast<int>(sides_.size()) && sides_[leading] == 0) {
            ++leading;
        }
        index = leading + 1;
    }
    layout_.insertWidget(index, button, 0);
    extraButtons_.push_back(button);
    sides_.push_back(side);
}

std::vector<QRect> QTitleBar::interactiveRects() const
{
    std::vector<QRect> rects{minimizeButton_.geometry(), maximizeButton_.geometry(), closeButton_.geometry()};
    for (int i = 0; i < layout_.count(); ++i) {
        QWidget* w = layout_.itemAt(i)->widget();
        for (const QToolButton* b : extraButtons_) {
            if (w == b) {
                rects.emplace_back(b->x() + 6, b->y(), b->width() + 1, b->height());
            }
        }
    }
    return rects;
}

void QTitleBar::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton) {
        const QPoint p = event->position().toPoint();
        dragArmed_ = p.x() > 5 && p.y() > 5 && p.x() < window_->width() - 5;
        pressPosition_ = p;
        // The window manager moves the window where it can (it then also snaps and tiles it); otherwise the
        // moves below do.
        if (dragArmed_ && !window_->isMaximized() && application::start_frameless_move(window_, mapTo(window_, p))) {
            dragArmed_ = false;
        }
    }
    QWidget::mousePressEvent(event);
}

void QTitleBar::mouseDoubleClickEvent(QMouseEvent* event)
{
    if (event->buttons().testFlag(Qt::LeftButton)) {
        doubleClickGuard_ = true;
        toggleMaximized();
    }
    QWidget::mouseDoubleClickEvent(event);
}

void QTitleBar::mouseMoveEvent(QMouseEvent* event)
{
    if (!doubleClickGuard_ && dragArmed_ && !window_->isMaximized() && event->buttons().testFlag(Qt::LeftButton)) {
        window_->move(window_->pos() + (event->position().toPoint() - pressPosition_));
    }
    doubleClickGuard_ = false;
    QWidget::mouseMoveEvent(event);
}

void QTitleBar::paintEvent(QPaintEvent* event)
{
    QStyleOption option;
    option.initFrom(this);
    QPainter painter(this);
    style()->drawPrimitive(QStyle::PE_Widget, &option, &painter, this);
    painter.end();
    QWidget::paintEvent(event);
}

} // namespace app::QtView
