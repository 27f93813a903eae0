/*
 * A frameless dialog built from a skin layout, whose SkinManager hooks the built tree and sends
 * its notifications. BuildFromSkin sets the skin folder, builds the tree, applies the style sheet
 * and reads the root's "caption", "sizebox" and "roundcorner" properties, which then drive moving,
 * resizing, the cursor shape and the rounded mask. Closing goes through Close, which sets
 * closing_; a close requested by the system is ignored and passed to OnSystemClose. Messages
 * posted from elsewhere become queued events that event() hands to HandleMessage on the window's
 * thread.
 */
#include "ui/SkinWindow.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCloseEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainterPath>
#include <QRegion>
#include <QScreen>
#include <QVBoxLayout>
#include <QWindow>

#include "ui/Controls.h"
#include "ui/SkinBuilder.h"

namespace q5 {
namespace {

QEvent::Type PostedMessageType() {
    // Registered once, on first use, and shared by every window.
    static const auto type = static_cast<QEvent::Type>(QEvent::registerEventType());
    return type;
}

class PostedMessageEvent : public QEvent {
public:
    PostedMessageEvent(std::uint32_t msg, std::uintptr_t wParam, std::intptr_t lParam)
        : QEvent(PostedMessageType()), msg_(msg), wParam_(wParam), lParam_(lParam) {}
    std::uint32_t msg_;
    std::uintptr_t wParam_;
    std::intptr_t lParam_;
};

// "a,b,c,d" -> margins; missing numbers are 0.
QMargins ParseMargins(const QVariant& v) {
    // Example: "5,30" gives left 5, top 30, right 0, bottom 0; text that is not a number also
    // counts as 0.
    const QStringList parts = v.toString().split(QLatin1Char(','));
    int n[4] = {0, 0, 0, 0};
    for (int i = 0; i < 4 && i < parts.size(); ++i) n[i] = parts[i].trimmed().toInt();
    return QMargins(n[0], n[1], n[2], n[3]);
}

QSize ParseSize(const QVariant& v) {
    const QStringList parts = v.toString().split(QLatin1Char(','));
    // Fewer than two numbers give an empty size, which turns the rounded corners off.
    if (parts.size() < 2) return {};
    return QSize(parts[0].trimmed().toInt(), parts[1].trimmed().toInt());
}

Qt::WindowFlags FlagsFor(const QWidget* owner) {
    Qt::WindowFlags flags =
        Qt::FramelessWindowHint | Qt::WindowSystemMenuHint | Qt::WindowMinMaxButtonsHint;
    // A window with an owner becomes a dialog of that owner; without one it is a top-level window.
    flags |= owner != nullptr ? Qt::Dialog : Qt::Window;
    return flags;
}

}  // namespace

SkinWindow::SkinWindow(QWidget* owner) : QDialog(owner, FlagsFor(owner)) {
    // The window is not deleted when closed, so it can be shown again.
    setAttribute(Qt::WA_DeleteOnClose, false);
    manager_.SetKeyFilter([this](QKeyEvent* e) { return PreKeyDown(e); });
    // The handle stays registered until the destructor.
    handle_ = RegisterWindow(this);
}

SkinWindow::~SkinWindow() {
    // After this no thread can post to the window any more.
    UnregisterWindow(handle_);
}

void SkinWindow::SetOwner(QWidget* owner) {
    const bool visible = isVisible();
    const Qt::WindowFlags keep = windowFlags() & Qt::WindowStaysOnTopHint;
    // setParent resets the flags and hides the widget, so stay-on-top is kept and a visible window
    // is shown again.
    setParent(owner, FlagsFor(owner) | keep);
    if (visible) show();
}

void SkinWindow::SetTopMost(bool topMost) {
    const bool visible = isVisible();
    // Changing a window flag hides the window, hence the show afterwards.
    setWindowFlag(Qt::WindowStaysOnTopHint, topMost);
    if (visible) show();
}

bool SkinWindow::BuildFromSkin(const SkinResourcesPtr& resources, const QString& file,
                               IControlFactory* factory) {
    // A window is built only once; a second call returns false.
    if (root_ != nullptr || resources == nullptr) return false;
    // Controls built with the tree (lists building their items) find the skin through the
    // window while the tree is not finished yet.
    SetSkinFolderOf(this, resources->Folder());
    SkinBuilder builder(resources->Folder());
    QWidget* root = builder.Create(file, factory, this);
    if (root == nullptr) {
        buildError_ = builder.ErrorString();
        return false;
    }
    root_ = root;
    setStyleSheet(resources->StyleSheet());
    auto* layout = new QVBoxLayout(this);
    // Zero margins and spacing let the root fill the whole window.
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(root_);
    const QSize size = root_->size();
    const QSize minimum = root_->minimumSize();
    if (!minimum.isEmpty()) setMinimumSize(minimum);
    // The size given in the layout wins; a root without one falls back to its size hint.
    resize(size.isEmpty() ? root_->sizeHint() : size);
    // The root's title is used only when the window has none of its own.
    if (root_->windowTitle().size() > 0 && windowTitle().isEmpty()) {
        setWindowTitle(root_->windowTitle());
    }
    // Attach comes last, so every control of the finished tree is hooked.
    ReadWindowSettings();
    manager_.Attach(root_);
    return true;
}

void SkinWindow::ReadWindowSettings() {
    caption_ = ParseMargins(root_->property("caption"));
    sizeBox_ = ParseMargins(root_->property("sizebox"));
    roundCorner_ = ParseSize(root_->property("roundcorner"));
    // Tracking lets moves without a pressed button reach mouseMoveEvent, which sets the resize
    // cursors.
    setMouseTracking(!sizeBox_.isNull());
    root_->setMouseTracking(!sizeBox_.isNull());
    UpdateMask();
}

QWidget* SkinWindow::FindControl(const QString& name) const {
    return q5::FindControl(root_, name);
}

int SkinWindow::ShowModal() {
    closing_ = false;
    return exec();
}

void SkinWindow::Close(int result) {
    closing_ = true;
    done(result);
}

void SkinWindow::CenterWindow() {
    QRect area;
    // Centres on the owner's top-level window while it is visible, otherwise on the available area
    // of the window's screen or the primary one; with no screen at all it does nothing.
    if (QWidget* owner = parentWidget(); owner != nullptr && owner->isVisible()) {
        area = owner->window()->frameGeometry();
    } else {
        QScreen* screen =
            this->screen() != nullptr ? this->screen() : QApplication::primaryScreen();
        if (screen == nullptr) return;
        area = screen->availableGeometry();
    }
    QRect frame = frameGeometry();
    frame.moveCenter(area.center());
    move(frame.topLeft());
}

void SkinWindow::SendSystemCommand(SystemCommand command) {
    switch (command) {
        case SystemCommand::kMinimize:
            showMinimized();
            break;
        case SystemCommand::kMaximize:
            showMaximized();
            break;
        case SystemCommand::kRestore:
            showNormal();
            break;
    }
}

bool SkinWindow::SetIconFromSkin(const QString& image) {
    // Before the tree exists the window itself carries the skin folder; a window never built finds
    // no image and gets false.
    const QPixmap pixmap = SkinImage(root_ != nullptr ? root_ : this, image);
    if (pixmap.isNull()) return false;
    setWindowIcon(QIcon(pixmap));
    return true;
}

bool SkinWindow::PostClose(WindowHandle window, int result) {
    return PostWindowMessage(window, kMsgClose, static_cast<std::uintptr_t>(result), 0);
}

void SkinWindow::OnPostedMessage(std::uint32_t msg, std::uintptr_t wParam, std::intptr_t lParam) {
    // The message is not handled here but queued to the window, so HandleMessage runs from its
    // event loop.
    QCoreApplication::postEvent(this, new PostedMessageEvent(msg, wParam, lParam));
}

bool SkinWindow::HandleMessage(std::uint32_t msg, std::uintptr_t wParam, std::intptr_t) {
    if (msg == kMsgClose) {
        // A request that arrives after the window has closed finds nothing to close.
        if (isVisible()) Close(static_cast<int>(wParam));
        return true;
    }
    return false;
}

bool SkinWindow::PreKeyDown(QKeyEvent* event) {
    // Escape is swallowed after OnEscape, so it never closes the dialog directly.
    if (event->key() == Qt::Key_Escape) {
        OnEscape();
        return true;
    }
    return false;
}

bool SkinWindow::IsCaptionPoint(const QPoint& pos, const QWidget* under) const {
    if (!CaptionRect().contains(pos) || under == nullptr) return false;
    // Buttons inside the caption stay clickable; no child under the point also gives false.
    return qobject_cast<const QAbstractButton*>(under) == nullptr;
}

QRect SkinWindow::CaptionRect() const {
    if (caption_.isNull()) return {};
    // The fourth number is treated as the caption's height. Example: caption "0,0,0,32" on a
    // window 400 wide gives the rectangle from (0,0) to (399,31).
    return QRect(QPoint(caption_.left(), caption_.top()),
                 QPoint(width() - caption_.right() - 1, caption_.bottom() - 1));
}

void SkinWindow::OnMaximizedChanged(bool maximized) {
    // Skipped while closing, when the buttons are no longer shown.
    if (closing_) return;
    QWidget* maxButton = FindControl(QStringLiteral("maxbtn"));
    QWidget* restoreButton = FindControl(QStringLiteral("restorebtn"));
    if (maxButton != nullptr) maxButton->setVisible(!maximized);
    if (restoreButton != nullptr) restoreButton->setVisible(maximized);
}

bool SkinWindow::event(QEvent* event) {
    if (event->type() == PostedMessageType()) {
        auto* posted = static_cast<PostedMessageEvent*>(event);
        HandleMessage(posted->msg_, posted->wParam_, posted->lParam_);
        return true;
    }
    return QDialog::event(event);
}

void SkinWindow::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // Showing again after Close makes closing_ false, so the next system close is intercepted
    // again.
    closing_ = false;
    if (!initSent_ && root_ != nullptr) {
        initSent_ = true;
        // Queued so that "windowinit" arrives after the show has completed; initSent_ keeps it to
        // the first show.
        QMetaObject::invokeMethod(
            this, [this] { manager_.SendWindowInit(); }, Qt::QueuedConnection);
    }
}

void SkinWindow::closeEvent(QCloseEvent* event) {
    // Only a close started through Close goes through.
    if (closing_) {
        event->accept();
        return;
    }
    event->ignore();
    OnSystemClose();
}

void SkinWindow::keyPressEvent(QKeyEvent* event) {
    // Keys that reach the window itself without a focused control still pass the key filter;
    // the dialog's own Escape and default-button handling is not used.
    QWidget* focus = focusWidget();
    if ((focus == nullptr || focus == this) && PreKeyDown(event)) return;
    // Ignored keys climb to the parent instead of reaching the dialog's own handling.
    event->ignore();
}

Qt::Edges SkinWindow::EdgesAt(const QPoint& pos) const {
    Qt::Edges edges;
    // Example: sizebox "4,4,4,4" on a window 400 wide: x below 4 is the left edge, x from 396 on
    // is the right edge; a maximized window has no edges.
    if (sizeBox_.isNull() || isMaximized()) return edges;
    if (pos.x() < sizeBox_.left()) edges |= Qt::LeftEdge;
    if (pos.x() >= width() - sizeBox_.right()) edges |= Qt::RightEdge;
    if (pos.y() < sizeBox_.top()) edges |= Qt::TopEdge;
    if (pos.y() >= height() - sizeBox_.bottom()) edges |= Qt::BottomEdge;
    return edges;
}

void SkinWindow::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) {
        QDialog::mousePressEvent(event);
        return;
    }
    const QPoint pos = event->position().toPoint();
    const Qt::Edges edges = EdgesAt(pos);
    if (edges != Qt::Edges() && windowHandle() != nullptr &&
        windowHandle()->startSystemResize(edges)) {
        return;
    }
    if (!IsCaptionPoint(pos, childAt(pos))) {
        QDialog::mousePressEvent(event);
        return;
    }
    if (windowHandle() != nullptr && windowHandle()->startSystemMove()) return;
    // Manual dragging when the platform cannot move the window. Example: a press at (500,300) with
    // the frame at (400,250) keeps the offset (100,50); a move to (520,310) places the window at
    // (420,260).
    dragging_ = true;
    dragOffset_ = event->globalPosition().toPoint() - frameGeometry().topLeft();
}

void SkinWindow::mouseMoveEvent(QMouseEvent* event) {
    if (dragging_ && (event->buttons() & Qt::LeftButton)) {
        move(event->globalPosition().toPoint() - dragOffset_);
        return;
    }
    if (!sizeBox_.isNull()) {
        const Qt::Edges edges = EdgesAt(event->position().toPoint());
        // Opposite corners share a diagonal cursor; a single side gives a horizontal or vertical
        // one, anywhere else the cursor is reset.
        if (edges == (Qt::LeftEdge | Qt::TopEdge) || edges == (Qt::RightEdge | Qt::BottomEdge)) {
            setCursor(Qt::SizeFDiagCursor);
        } else if (edges == (Qt::RightEdge | Qt::TopEdge) ||
                   edges == (Qt::LeftEdge | Qt::BottomEdge)) {
            setCursor(Qt::SizeBDiagCursor);
        } else if (edges & (Qt::LeftEdge | Qt::RightEdge)) {
            setCursor(Qt::SizeHorCursor);
        } else if (edges & (Qt::TopEdge | Qt::BottomEdge)) {
            setCursor(Qt::SizeVerCursor);
        } else {
            unsetCursor();
        }
    }
    QDialog::mouseMoveEvent(event);
}

void SkinWindow::mouseReleaseEvent(QMouseEvent* event) {
    dragging_ = false;
    QDialog::mouseReleaseEvent(event);
}

void SkinWindow::mouseDoubleClickEvent(QMouseEvent* event) {
    const QPoint pos = event->position().toPoint();
    if (event->button() == Qt::LeftButton && IsCaptionPoint(pos, childAt(pos))) {
        OnCaptionDoubleClick();
        return;
    }
    QDialog::mouseDoubleClickEvent(event);
}

void SkinWindow::resizeEvent(QResizeEvent* event) {
    QDialog::resizeEvent(event);
    UpdateMask();
}

void SkinWindow::changeEvent(QEvent* event) {
    QDialog::changeEvent(event);
    if (event->type() != QEvent::WindowStateChange) return;
    UpdateMask();
    const bool maximized = isMaximized();
    // Other state changes, such as minimizing, leave the maximized state alone and do not call
    // OnMaximizedChanged again.
    if (maximized != wasMaximized_) {
        wasMaximized_ = maximized;
        OnMaximizedChanged(maximized);
    }
}

void SkinWindow::UpdateMask() {
    // Maximized or full screen windows have square corners; a minimized window keeps its mask.
    if (roundCorner_.isEmpty() || isMaximized() || isFullScreen()) {
        clearMask();
        return;
    }
    if (isMinimized()) return;
    QPainterPath path;
    // The corner size is halved into radii: "6,6" gives radii of 3 pixels.
    path.addRoundedRect(QRectF(0, 0, width() + 1, height() + 1), roundCorner_.width() / 2.0,
                        roundCorner_.height() / 2.0);
    setMask(QRegion(path.toFillPolygon().toPolygon()));
}

}  // namespace q5
