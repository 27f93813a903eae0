/*
 * A tile list that builds its items from a skin layout and scrolls vertically by dragging and by
 * the wheel. Pointer and wheel handlers only record state (dragging_, pointer_, velocity_ and the
 * step counts). One QBasicTimer then moves the content on each tick, following the pointer while
 * dragging and gliding with a decaying displacement afterwards. Subclasses supply InitItem, which
 * SetCount calls once per new item.
 */
#include "app/widgets/CListTileLayoutUI.h"

#include <QCursor>
#include <QMouseEvent>
#include <QScrollBar>
#include <QTimerEvent>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "ui/Controls.h"
#include "ui/SkinBuilder.h"
#include "ui/SkinManager.h"

namespace q5 {
namespace {

constexpr int kDragVelocityLimit = 120;
constexpr int kWheelVelocityLimit = 100;
constexpr int kWheelStep = 8;
constexpr int kWheelTurnStep = 12;
constexpr int kWheelNotch = 120;  // angle delta of one notch

// Faster starts glide longer: v 50 gives floor(7.07) = 7, so 35 ticks; v 0 gives 0 ticks, which
// ends the glide on the next tick.
unsigned GlideSteps(int velocity) {
    return 5u * static_cast<unsigned>(std::floor(std::sqrt(std::abs(velocity))));
}

// trunc((remaining / total)^2 x velocity), exactly.
int GlideDisplacement(unsigned remaining, unsigned total, int velocity) {
    if (total == 0) return 0;
    const long long r = remaining;
    const long long t = total;
    // Long long keeps r·r·v from overflowing, and the division truncates toward zero for either
    // sign: r 34 of t 35 with v 50 gives 57800 / 1225 = 47.
    return static_cast<int>(r * r * velocity / (t * t));
}

}  // namespace

CListTileLayoutUI::CListTileLayoutUI(QString skinFolder, QString itemLayout, QString itemPrefix,
                                     QWidget* parent)
    : CTileLayoutUI(parent),
      skinFolder_(std::move(skinFolder)),
      itemLayout_(std::move(itemLayout)),
      itemPrefix_(std::move(itemPrefix)) {}

CListTileLayoutUI::~CListTileLayoutUI() = default;

QWidget* CListTileLayoutUI::CreateControl(const QString&, QWidget*) {
    return nullptr;
}

bool CListTileLayoutUI::SetCount(unsigned count) {
    if (itemLayout_.isEmpty()) return false;
    if (count == count_) return true;
    if (count < count_) {
        while (GetCount() > static_cast<int>(count)) RemoveAt(GetCount() - 1);
        SetColumns(static_cast<int>(count));
        count_ = count;
        return true;
    }
    SkinBuilder builder(skinFolder_);
    QWidget* first = builder.Create(itemLayout_, this);
    if (first == nullptr) {
        count_ = count;
        return true;
    }
    for (unsigned index = count_; index < count; ++index) {
        // The widget from Create fills index count_, so growing from 2 to 5 makes one Create and
        // two copies.
        QWidget* item = index == count_ ? first : builder.CreateCopy(this);
        if (item == nullptr) {
            RemoveAll();
            count_ = 0;
            return false;
        }
        // The item is set up before its controls join the window's notifications, so its
        // initial values do not reach the window as if the operator had chosen them.
        Add(item, false);
        item->setObjectName(
            QStringLiteral("%1%2").arg(itemPrefix_).arg(index, 2, 10, QLatin1Char('0')));
        const bool ok = InitItem(item, static_cast<int>(index));
        // Filters are installed after InitItem, so they cover the controls the item has by then; a
        // refused item still gets them and AttachControls.
        RouteWheelFrom(item);
        if (SkinManager* manager = SkinManager::Of(this)) manager->AttachControls(item);
        if (!ok) {
            // The refused item was added already, so it stays and is counted.
            count_ = static_cast<unsigned>(GetCount());
            return false;
        }
    }
    count_ = count;
    return true;
}

QWidget* CListTileLayoutUI::ItemControl(int index, int position) const {
    return ChildControl(GetItemAt(index), position);
}

int CListTileLayoutUI::LineStep() const {
    return SkinManager::Of(this) != nullptr ? fontMetrics().height() + 8 : 8;
}

void CListTileLayoutUI::RouteWheelFrom(QWidget* item) {
    // The wheel scrolls the list even over its sliders and combo boxes, so that scrolling does
    // not change a microphone's settings by accident.
    item->installEventFilter(this);
    for (QWidget* w : item->findChildren<QWidget*>()) w->installEventFilter(this);
}

bool CListTileLayoutUI::eventFilter(QObject* watched, QEvent* event) {
    // Wheel events of watched controls go to the list's handler and are consumed; the list's own
    // wheel events pass on.
    if (event->type() == QEvent::Wheel && watched != this) {
        wheelEvent(static_cast<QWheelEvent*>(event));
        return true;
    }
    return CTileLayoutUI::eventFilter(watched, event);
}

void CListTileLayoutUI::StartTimer() {
    timer_.start(kScrollTimerMs, this);
}

void CListTileLayoutUI::StopGlide() {
    velocity_ = 0;
    totalSteps_ = 0;
    remainingSteps_ = 0;
    timer_.stop();
}

void CListTileLayoutUI::ScrollBy(int d) {
    // Positive d lowers the position: moving the pointer 10 down while dragging gives d 10, so the
    // content follows the pointer.
    SetScrollPos(GetScrollPos() - d);
}

void CListTileLayoutUI::BeginDrag(QPoint windowPos) {
    dragging_ = true;
    last_ = windowPos;
    pointer_ = windowPos;
    // A press during a glide ends it: the steps are cleared and the timer restarts for drag ticks.
    velocity_ = 0;
    totalSteps_ = 0;
    remainingSteps_ = 0;
    viewport()->setCursor(Qt::PointingHandCursor);
    StartTimer();
}

void CListTileLayoutUI::EndDrag(QPoint windowPos) {
    dragging_ = false;
    viewport()->setCursor(Qt::ArrowCursor);
    pointer_ = windowPos;
    if (windowPos.y() == last_.y()) {
        timer_.stop();
        return;
    }
    // The release's distance from the last ticked position, not yet scrolled, becomes the
    // velocity; the timer keeps running, so the next tick glides.
    velocity_ = std::clamp(windowPos.y() - last_.y(), -kDragVelocityLimit, kDragVelocityLimit);
    totalSteps_ = remainingSteps_ = GlideSteps(velocity_);
}

void CListTileLayoutUI::WheelNotch(bool away) {
    // The notch builds on the glide's current displacement: v -20 with 10 of 20 steps left gives
    // -5, a notch away turns it by 12 to 7, and GlideSteps(7) is 10.
    const int speed = GlideDisplacement(remainingSteps_, totalSteps_, velocity_);
    if (away) {
        velocity_ = speed + (velocity_ < 0 ? kWheelTurnStep : kWheelStep);
    } else {
        velocity_ = speed - (velocity_ > 0 ? kWheelTurnStep : kWheelStep);
    }
    velocity_ = std::clamp(velocity_, -kWheelVelocityLimit, kWheelVelocityLimit);
    totalSteps_ = remainingSteps_ = GlideSteps(velocity_);
    StartTimer();
}

void CListTileLayoutUI::OnScrollTimer() {
    if (dragging_) {
        // Each drag tick scrolls by the pointer's movement since the previous tick, then makes
        // that position the reference.
        const int d = pointer_.y() - last_.y();
        last_ = pointer_;
        ScrollBy(d);
        return;
    }
    if (remainingSteps_ == 0) {
        StopGlide();
        return;
    }
    // The step is taken off first, so the first tick already scales by ((t-1)/t)² and the tick
    // reaching r 0 yields d 0 and stops.
    --remainingSteps_;
    const int d = GlideDisplacement(remainingSteps_, totalSteps_, velocity_);
    // The glide stops when d has decayed to 0 or when it would push past position 0 or the full
    // range.
    if (d > 0 && GetScrollPos() != 0) {
        ScrollBy(d);
    } else if (d < 0 && GetScrollPos() != GetScrollRange()) {
        ScrollBy(d);
    } else {
        StopGlide();
    }
}

void CListTileLayoutUI::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton && isEnabled()) {
        BeginDrag(event->scenePosition().toPoint());
        event->accept();
        return;
    }
    CTileLayoutUI::mousePressEvent(event);
}

void CListTileLayoutUI::mouseMoveEvent(QMouseEvent* event) {
    if (dragging_) {
        pointer_ = event->scenePosition().toPoint();
        event->accept();
        return;
    }
    CTileLayoutUI::mouseMoveEvent(event);
}

void CListTileLayoutUI::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton && dragging_) {
        EndDrag(event->scenePosition().toPoint());
        event->accept();
        return;
    }
    CTileLayoutUI::mouseReleaseEvent(event);
}

void CListTileLayoutUI::wheelEvent(QWheelEvent* event) {
    wheelRemainder_ += event->angleDelta().y();
    // Partial deltas add up across events, so three events of 40 make one notch; the leftover
    // keeps its sign for the next event.
    while (wheelRemainder_ >= kWheelNotch) {
        wheelRemainder_ -= kWheelNotch;
        WheelNotch(true);
    }
    while (wheelRemainder_ <= -kWheelNotch) {
        wheelRemainder_ += kWheelNotch;
        WheelNotch(false);
    }
    event->accept();
}

void CListTileLayoutUI::timerEvent(QTimerEvent* event) {
    if (event->timerId() == timer_.timerId()) {
        OnScrollTimer();
        return;
    }
    CTileLayoutUI::timerEvent(event);
}

}  // namespace q5
