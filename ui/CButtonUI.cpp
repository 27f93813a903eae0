/*
 * Paints a push button from skin images chosen by state, and falls back to the standard
 * QPushButton painting when the chosen image cannot be loaded. Setters repaint only on a change,
 * and enter and leave events repaint so the hot image follows the pointer.
 */
#include "ui/CButtonUI.h"

#include <QPainter>
#include <QStyleOptionButton>

#include "ui/SkinResources.h"

namespace q5 {

CButtonUI::CButtonUI(QWidget* parent) : QPushButton(parent) {
    setAttribute(Qt::WA_Hover);
    setCursor(Qt::PointingHandCursor);
}

// The status shown on a button is set again with every report, mostly unchanged: only a change
// repaints.
void CButtonUI::SetImage(QString& slot, const QString& name) {
    if (slot == name) return;
    slot = name;
    update();
}

void CButtonUI::SetNormalImage(const QString& name) {
    SetImage(normal_, name);
}

void CButtonUI::SetHotImage(const QString& name) {
    SetImage(hot_, name);
}

void CButtonUI::SetPushedImage(const QString& name) {
    SetImage(pushed_, name);
}

void CButtonUI::SetDisabledImage(const QString& name) {
    SetImage(disabled_, name);
}

QString CButtonUI::CurrentImageName() const {
    // Precedence is disabled, then pushed (down or checked), then hot, then normal. An empty slot
    // drops through, so a disabled button with no disabled image shows the normal one.
    if (!isEnabled() && !disabled_.isEmpty()) return disabled_;
    if (isEnabled() && (isDown() || isChecked()) && !pushed_.isEmpty()) return pushed_;
    if (isEnabled() && underMouse() && !hot_.isEmpty()) return hot_;
    return normal_;
}

void CButtonUI::paintEvent(QPaintEvent* event) {
    const QPixmap image = SkinImage(this, CurrentImageName());
    if (image.isNull()) {
        QPushButton::paintEvent(event);
        return;
    }
    QPainter p(this);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    // A disabled button without its own disabled image shows the normal image dimmed instead.
    if (!isEnabled() && disabled_.isEmpty()) p.setOpacity(0.45);
    p.drawPixmap(rect(), image);
    if (!text().isEmpty()) {
        // The text is dimmed whenever the button is disabled, even when a disabled image exists.
        p.setOpacity(isEnabled() ? 1.0 : 0.45);
        p.setPen(palette().color(QPalette::ButtonText));
        p.drawText(rect(), Qt::AlignCenter | Qt::TextShowMnemonic, text());
    }
    // The focus frame is drawn 2 px inside the edges, on top of the image and text.
    if (hasFocus() && focusPolicy() != Qt::NoFocus) {
        QStyleOptionFocusRect focus;
        focus.initFrom(this);
        focus.rect = rect().adjusted(2, 2, -2, -2);
        style()->drawPrimitive(QStyle::PE_FrameFocusRect, &focus, &p, this);
    }
}

void CButtonUI::enterEvent(QEnterEvent* event) {
    QPushButton::enterEvent(event);
    update();
}

void CButtonUI::leaveEvent(QEvent* event) {
    QPushButton::leaveEvent(event);
    update();
}

}  // namespace q5
