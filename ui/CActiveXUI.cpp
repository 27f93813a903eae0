/*
 * Draws either the current frame of a QMovie or, when there is no frame, the skin's still image,
 * centred and scaled with its aspect ratio kept. LoadMovie resolves a skin-relative name against
 * the skin folder and its images subfolder. On a dense screen it prefers an @2x file, and it
 * replaces the running movie only once the new one is valid. On first show, Announce is deferred
 * to the event loop. With a skin manager, Announce waits for the window's init, sends the
 * notification, and falls back to the movie property if the window loaded nothing.
 */
#include "ui/CActiveXUI.h"

#include <QDir>
#include <QFileInfo>
#include <QMovie>
#include <QPainter>
#include <QTimer>

#include "ui/Notification.h"
#include "ui/SkinManager.h"
#include "ui/SkinResources.h"

namespace q5 {

CActiveXUI::CActiveXUI(QWidget* parent) : QWidget(parent) {
    setAttribute(Qt::WA_TransparentForMouseEvents, false);
}

CActiveXUI::~CActiveXUI() = default;

void CActiveXUI::SetImageName(const QString& name) {
    imageName_ = name;
    update();
}

bool CActiveXUI::LoadMovie(const QString& file) {
    QString path = file;
    // Relative names are tried as folder/file, then folder/images/file. A name containing ".." or
    // a host with no skin folder leaves the path empty, so the call returns false.
    if (!QDir::isAbsolutePath(path)) {
        const QString folder = SkinFolderOf(this);
        path.clear();
        for (const QString& candidate :
             {folder + QLatin1Char('/') + file, folder + QStringLiteral("/images/") + file}) {
            if (!folder.isEmpty() && !file.contains(QStringLiteral("..")) &&
                QFileInfo(candidate).isFile()) {
                path = candidate;
                break;
            }
        }
    }
    if (path.isEmpty() || !QFileInfo(path).isFile()) return false;
    if (devicePixelRatioF() > 1.0) {
        const int dot = path.lastIndexOf(QLatin1Char('.'));
        const QString dense = path.left(dot) + QStringLiteral("@2x") + path.mid(dot);
        if (dot > 0 && QFileInfo(dense).isFile()) path = dense;
    }
    auto* movie = new QMovie(path, QByteArray(), this);
    // The old movie keeps playing until the new one is known to be valid, so a failed load leaves
    // the display as it was.
    if (!movie->isValid()) {
        delete movie;
        return false;
    }
    Stop();
    movie_ = movie;
    connect(movie_, &QMovie::frameChanged, this, qOverload<>(&QWidget::update));
    movie_->start();
    return true;
}

void CActiveXUI::Stop() {
    if (movie_ == nullptr) return;
    movie_->stop();
    // Destruction waits for the event loop, while movie_ is cleared at once so paintEvent falls
    // back to the still image.
    movie_->deleteLater();
    movie_ = nullptr;
    update();
}

bool CActiveXUI::IsPlaying() const {
    return movie_ != nullptr && movie_->state() == QMovie::Running;
}

void CActiveXUI::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (!announced_) {
        announced_ = true;
        // After the window has finished showing, as a control created on the fly would be.
        QTimer::singleShot(0, this, &CActiveXUI::Announce);
    }
}

void CActiveXUI::Announce() {
    SkinManager* manager = SkinManager::Of(this);
    if (manager == nullptr) {
        if (movie_ == nullptr && !movieName_.isEmpty()) LoadMovie(movieName_);
        return;
    }
    // The window hears of its host after its own "windowinit".
    const QPointer<CActiveXUI> self(this);
    // The QPointer makes the callback do nothing if the host is gone. It is checked again after
    // SendNotify because the window's handler runs in between.
    manager->RunAfterWindowInit([self, manager] {
        if (!self) return;
        manager->SendNotify(self, notify::kShowActiveX);
        // The movie property applies only when the window's handler started no movie.
        if (self && self->movie_ == nullptr && !self->movieName_.isEmpty()) {
            self->LoadMovie(self->movieName_);
        }
    });
}

void CActiveXUI::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    QPixmap frame = movie_ != nullptr ? movie_->currentPixmap() : QPixmap();
    if (frame.isNull()) frame = SkinImage(this, imageName_);
    if (frame.isNull()) return;
    // deviceIndependentSize divides by the pixmap's pixel ratio, so an @2x frame fits at its
    // logical size. Example: a 100x50 frame in a 300x300 widget scales to 300x150 and is drawn at
    // y = 75.
    const QSizeF logical = frame.deviceIndependentSize();
    QSizeF fitted = logical.scaled(QSizeF(size()), Qt::KeepAspectRatio);
    const QRectF target(QPointF((width() - fitted.width()) / 2, (height() - fitted.height()) / 2),
                        fitted);
    p.drawPixmap(target, frame, QRectF(frame.rect()));
}

}  // namespace q5
