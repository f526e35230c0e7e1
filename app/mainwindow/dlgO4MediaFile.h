#pragma once
// The media viewer of a file link: a player with play, pause, stop, next,
// previous, step and back, the link's comment, Close and Remove. The file set
// by the caller is opened and played when the viewer is shown and closed when
// it is hidden.
#include "app/startup/StartupForms.h"

class QAudioOutput;
class QMediaPlayer;
class QPushButton;
class QVideoWidget;
namespace o4 {
class TDBMemo;
}

class TFO4ShowMedia : public TO4PlainForm {
public:
    explicit TFO4ShowMedia(QWidget* parent = nullptr);
    ~TFO4ShowMedia() override;

    QVideoWidget* VideoPanel;
    QPushButton *ButtonPlay, *ButtonPause, *ButtonStop, *ButtonNext, *ButtonPrev, *ButtonStep, *ButtonBack;
    o4::TDBMemo* DBMemoComments;
    QPushButton* ButtonClose;
    QPushButton* ButtonRemove; // closes with mrYes; the caller confirms and deletes

    // The file to play the next time the viewer is shown; kept until another is set.
    void SetMediaFile(const QString& fileName) { m_fileName = fileName; }
    const QString& MediaFile() const { return m_fileName; }
    // Opens the file and starts playing; a file that cannot be played shows a message.
    void OpenMedia();
    void CloseMedia();
    QMediaPlayer* Player() const { return m_player; }

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void CreatePlayer();
    void Step(qint64 direction); // +1 one frame forward, -1 back
    void ShowPlayError(const QString& reason);
    QString m_fileName;
    QMediaPlayer* m_player = nullptr; // made on first use: the media back end starts only when needed
    QAudioOutput* m_audio = nullptr;
    bool m_errorShown = false;
};
