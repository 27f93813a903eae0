// A tile list that builds its items from an item layout and scrolls by dragging and by the mouse
// wheel with a decaying glide.
//
// Scrolling (vertical only; "scroll by d" moves the content by d, i.e. the scroll position
// becomes position - d):
//   - left button down starts dragging: every tick of timer 10 (50 ms) the content follows the
//     pointer;
//   - releasing the button away from the last position glides on with velocity v = the last
//     step (limited to -120..120) for 5 x floor(sqrt(|v|)) ticks;
//   - a wheel notch adds 8 (12 when turning the glide around) to the current glide speed
//     (limited to -100..100) and glides for 5 x floor(sqrt(|v|)) ticks;
//   - glide tick: with r ticks remaining of t, d = trunc((r / t)^2 x v); the glide stops when d
//     is 0 or the content is at its end.
#pragma once

#include <QBasicTimer>
#include <QPoint>
#include <QString>

#include "ui/CTileLayoutUI.h"
#include "ui/ControlFactory.h"

namespace q5 {

class CListTileLayoutUI : public CTileLayoutUI, public IControlFactory {
    Q_OBJECT
    Q_CLASSINFO("q5kind", "ListTileLayout")

public:
    static constexpr int kScrollTimerId = 10;
    static constexpr int kScrollTimerMs = 50;

    // skinFolder: where the item layout is read from.
    CListTileLayoutUI(QString skinFolder, QString itemLayout, QString itemPrefix,
                      QWidget* parent = nullptr);
    ~CListTileLayoutUI() override;

    // Makes the list hold count items. Fewer: the last items go and the rest stand in one row
    // (columns = count). More: the item layout is read once and copied for each new item,
    // which is named prefix + two-digit index and set up by InitItem before its controls join
    // the window; the columns stay. False without an item layout, when a copy cannot be made
    // (the list is emptied) or when InitItem refuses (the items built so far stay). A layout
    // that cannot be read at all adds nothing, and the count is still recorded.
    virtual bool SetCount(unsigned count);
    unsigned GetCountSet() const { return count_; }

    // The builder callback for the item layouts; the lists override it for their own tags.
    QWidget* CreateControl(const QString& tag, QWidget* parent) override;

    int LineStep() const override;

    // The scroll timer's tick (also what the timer runs).
    void OnScrollTimer();
    bool IsScrollTimerActive() const { return timer_.isActive(); }
    bool IsDragging() const { return dragging_; }
    int GlideVelocity() const { return velocity_; }
    unsigned GlideTotalSteps() const { return totalSteps_; }
    unsigned GlideRemainingSteps() const { return remainingSteps_; }

    // A wheel notch away from the user (true) or towards the user (false).
    void WheelNotch(bool away);

protected:
    // Called once for each newly built item; false stops the building.
    virtual bool InitItem(QWidget* item, int index) = 0;

    // The control at a position in item index, or nullptr.
    QWidget* ItemControl(int index, int position) const;

    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void timerEvent(QTimerEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void StartTimer();
    void StopGlide();
    void ScrollBy(int d);
    void BeginDrag(QPoint windowPos);
    void EndDrag(QPoint windowPos);
    void RouteWheelFrom(QWidget* item);

    QString skinFolder_;
    QString itemLayout_;
    QString itemPrefix_;
    unsigned count_ = 0;
    bool dragging_ = false;
    QPoint last_;
    QPoint pointer_;
    int velocity_ = 0;
    unsigned totalSteps_ = 0;
    unsigned remainingSteps_ = 0;
    int wheelRemainder_ = 0;
    QBasicTimer timer_;
};

}  // namespace q5
