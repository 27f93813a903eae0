// The toolkit's plain window: a frameless top-level window whose content is a control tree built
// from a skin layout, with the window behaviour the skin describes on its layout's root:
//   "caption"     "left,top,right,bottom": the band (top..bottom, inset by left and right) by
//                 which the window is dragged
//   "roundcorner" "width,height": rounded window corners
//   "sizebox"     "left,top,right,bottom": borders by which the window is resized
// The window registers with the posted-message registry; messages posted to its handle from any
// thread arrive on the UI thread in HandleMessage. A modal run returns the value given to Close.
#pragma once

#include <QDialog>
#include <QMargins>
#include <QPoint>
#include <QSize>
#include <QString>

#include <cstdint>

#include "platform/WindowMessages.h"
#include "ui/ControlFactory.h"
#include "ui/SkinManager.h"
#include "ui/SkinResources.h"

namespace q5 {

// Posted close request; wParam is the result.
inline constexpr std::uint32_t kMsgClose = 0x0010;

enum class SystemCommand { kMinimize, kMaximize, kRestore };

class SkinWindow : public QDialog, public IMessageTarget {
    Q_OBJECT

public:
    // A window with an owner stays above it and is centred on it.
    explicit SkinWindow(QWidget* owner = nullptr);
    ~SkinWindow() override;

    WindowHandle Handle() const { return handle_; }
    SkinManager& Manager() { return manager_; }
    QWidget* Root() const { return root_; }

    void SetOwner(QWidget* owner);
    void SetTopMost(bool topMost);

    // Builds the control tree from a layout file of the skin and takes the layout root's size,
    // minimum size and window settings; applies the skin's style sheet. False (and an empty
    // window) when the layout cannot be built.
    bool BuildFromSkin(const SkinResourcesPtr& resources, const QString& file,
                       IControlFactory* factory);
    const QString& BuildError() const { return buildError_; }

    QWidget* FindControl(const QString& name) const;
    template <class T>
    T* FindControl(const QString& name) const {
        return qobject_cast<T*>(FindControl(name));
    }

    // Runs the window modally; returns the value given to Close.
    int ShowModal();
    // Closes (hides) the window with a result.
    void Close(int result = 1);
    // True from Close until the window is shown again.
    bool IsClosing() const { return closing_; }
    void CenterWindow();
    void SendSystemCommand(SystemCommand command);
    // Sets the window icon from an image of the skin; false when the image is missing.
    bool SetIconFromSkin(const QString& image);

    // Asks a window to close with a result, from any thread; false when the window is gone.
    static bool PostClose(WindowHandle window, int result);

    // The posted-message target (any thread): queues the message for the UI thread.
    void OnPostedMessage(std::uint32_t msg, std::uintptr_t wParam, std::intptr_t lParam) override;

protected:
    // A posted message on the UI thread; true when handled. Handles kMsgClose.
    virtual bool HandleMessage(std::uint32_t msg, std::uintptr_t wParam, std::intptr_t lParam);
    // Every key press, before the focused control sees it; true swallows it. By default Escape
    // runs OnEscape and Return is left to the controls.
    virtual bool PreKeyDown(QKeyEvent* event);
    virtual void OnEscape() { Close(1); }
    // The window manager's close command.
    virtual void OnSystemClose() { Close(1); }
    // Whether a press at pos (window coordinates) on the control under it drags the window.
    virtual bool IsCaptionPoint(const QPoint& pos, const QWidget* under) const;
    virtual void OnCaptionDoubleClick() {}
    // Shows "restorebtn" and hides "maxbtn" when maximised, the reverse when restored.
    virtual void OnMaximizedChanged(bool maximized);

    QRect CaptionRect() const;

    bool event(QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void ReadWindowSettings();
    void UpdateMask();
    Qt::Edges EdgesAt(const QPoint& pos) const;

    SkinManager manager_;
    QWidget* root_ = nullptr;
    WindowHandle handle_ = kNoWindow;
    QMargins caption_;
    QMargins sizeBox_;
    QSize roundCorner_;
    QString buildError_;
    bool initSent_ = false;
    bool closing_ = false;
    bool wasMaximized_ = false;
    bool dragging_ = false;
    QPoint dragOffset_;
};

}  // namespace q5
