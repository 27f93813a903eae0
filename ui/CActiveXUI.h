// The host of the decorative movie: an animated image (any format QMovie reads, such as GIF)
// drawn centred and scaled to fit, with an optional still image while no movie plays.
//
// When the host is shown for the first time it sends "showactivex"; the window then chooses the
// movie with LoadMovie. A host that nobody answers plays the movie named by its "movie" property.
#pragma once

#include <QPointer>
#include <QString>
#include <QWidget>

class QMovie;

namespace q5 {

class CActiveXUI : public QWidget {
    Q_OBJECT
    Q_CLASSINFO("q5kind", "ActiveX")
    Q_CLASSINFO("q5interface", "ActiveX")
    Q_PROPERTY(QString movie READ GetMovieName WRITE SetMovieName)
    Q_PROPERTY(QString image READ GetImageName WRITE SetImageName)

public:
    explicit CActiveXUI(QWidget* parent = nullptr);
    ~CActiveXUI() override;

    const QString& GetMovieName() const { return movieName_; }
    void SetMovieName(const QString& name) { movieName_ = name; }
    const QString& GetImageName() const { return imageName_; }
    void SetImageName(const QString& name);

    // Plays a movie: a file of the skin (or an absolute path). False when it cannot be read;
    // the still image stays then.
    bool LoadMovie(const QString& file);
    void Stop();
    bool IsPlaying() const;

protected:
    void showEvent(QShowEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void Announce();

    QString movieName_;
    QString imageName_;
    QMovie* movie_ = nullptr;
    bool announced_ = false;
};

}  // namespace q5
