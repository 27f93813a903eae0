// A button drawn from the skin's images: normal, hot (pointer over it), pushed and disabled.
// Without images (or when an image file is missing) it is drawn as a plain push button.
#pragma once

#include <QPushButton>
#include <QString>

namespace q5 {

class CButtonUI : public QPushButton {
    Q_OBJECT
    Q_CLASSINFO("q5kind", "Button")
    Q_PROPERTY(QString normalimage READ GetNormalImage WRITE SetNormalImage)
    Q_PROPERTY(QString hotimage READ GetHotImage WRITE SetHotImage)
    Q_PROPERTY(QString pushedimage READ GetPushedImage WRITE SetPushedImage)
    Q_PROPERTY(QString disabledimage READ GetDisabledImage WRITE SetDisabledImage)

public:
    explicit CButtonUI(QWidget* parent = nullptr);

    const QString& GetNormalImage() const { return normal_; }
    const QString& GetHotImage() const { return hot_; }
    const QString& GetPushedImage() const { return pushed_; }
    const QString& GetDisabledImage() const { return disabled_; }
    void SetNormalImage(const QString& name);
    void SetHotImage(const QString& name);
    void SetPushedImage(const QString& name);
    void SetDisabledImage(const QString& name);

    // The image name the button shows in its current state (falls back to the normal image).
    QString CurrentImageName() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    void SetImage(QString& slot, const QString& name);

    QString normal_;
    QString hot_;
    QString pushed_;
    QString disabled_;
};

}  // namespace q5
