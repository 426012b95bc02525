/*
 * Pairs two arrow buttons with a line edit that shows an integer position. Clicks and the Up and
 * Down keys pressed in the edit both go through Step, which clamps by way of SetPosition and then
 * reports a change.
 */
#include "tarvelon/forms/UpDown.h"

#include <QKeyEvent>
#include <QResizeEvent>
#include <algorithm>

namespace tarvelon::forms {

TUpDown::TUpDown(QWidget* parent) : QWidget(parent) {
    up_ = new QToolButton(this);
    up_->setObjectName(QStringLiteral("up"));
    up_->setArrowType(Qt::UpArrow);
    down_ = new QToolButton(this);
    down_->setObjectName(QStringLiteral("down"));
    down_->setArrowType(Qt::DownArrow);
    for (QToolButton* b : {up_, down_}) {
        b->setAutoRepeat(true);
        b->setFocusPolicy(Qt::NoFocus);
    }
    connect(up_, &QToolButton::clicked, this, [this] { Step(+1); });
    connect(down_, &QToolButton::clicked, this, [this] { Step(-1); });
}

// The old edit loses the filter first, so its keys no longer move the position. The new one shows
// the current position at once.
void TUpDown::SetAssociate(QLineEdit* edit) {
    if (associate_) {
        associate_->removeEventFilter(this);
    }
    associate_ = edit;
    if (associate_) {
        associate_->installEventFilter(this);
    }
    SetPosition(position_);
}

void TUpDown::SetRange(int min, int max) {
    min_ = min;
    // A max below min is raised to min, as std::clamp requires: SetRange(5, 3) leaves just 5.
    max_ = std::max(min, max);
    SetPosition(position_);
}

void TUpDown::SetPosition(int position) {
    position_ = std::clamp(position, min_, max_);
    if (associate_) {
        associate_->setText(QString::number(position_));
    }
}

void TUpDown::Step(int delta) {
    const int old = position_;
    SetPosition(position_ + delta);
    // At a limit nothing changes and no Click is sent. SetPosition itself sends none, so code can
    // set a value without triggering the handlers.
    if (position_ != old) {
        emit Click();
    }
}

bool TUpDown::eventFilter(QObject* watched, QEvent* event) {
    if (watched == associate_ && event->type() == QEvent::KeyPress && isEnabled()) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Up || key == Qt::Key_Down) {
            Step(key == Qt::Key_Up ? +1 : -1);
            // The key is consumed, so the edit does not act on it as well.
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void TUpDown::resizeEvent(QResizeEvent* event) {
    const int w = event->size().width();
    const int h = event->size().height();
    up_->setGeometry(0, 0, w, h / 2);
    // The lower button takes the odd pixel: a height of 21 splits into 10 and 11.
    down_->setGeometry(0, h / 2, w, h - h / 2);
}

}  // namespace tarvelon::forms
