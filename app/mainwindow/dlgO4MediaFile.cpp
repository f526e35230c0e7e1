#include "app/mainwindow/dlgO4MediaFile.h"

#include "app/mainwindow/dlgo4support.h"
#include "platform/ui/Dialogs.h"

#include <QAudioDevice>
#include <QAudioOutput>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QMediaDevices>
#include <QMediaMetaData>
#include <QMediaPlayer>
#include <QPushButton>
#include <QUrl>
#include <QVBoxLayout>
#include <QVideoWidget>

#include <algorithm>

TFO4ShowMedia::TFO4ShowMedia(QWidget* parent)
    : TO4PlainForm("TFO4ShowMedia", "Orovale IV", parent, "Loading media player") {
    setWindowFlag(Qt::WindowStaysOnTopHint);
    // Chosen before the first multimedia object: the GStreamer back end crashes
    // on its first file when the GStreamer plugin packages are missing, the
    // FFmpeg one needs only libraries that Qt Multimedia depends on. A back end
    // the user names is kept.
    if (qEnvironmentVariableIsEmpty("QT_MEDIA_BACKEND")) qputenv("QT_MEDIA_BACKEND", "ffmpeg");
    VideoPanel = new QVideoWidget(this);
    VideoPanel->setMinimumSize(400, 300);
    auto* controls = new QHBoxLayout;
    auto button = [&](const char* name, const QString& caption, const QString& tip) {
        auto* b = new QPushButton(caption, this);
        b->setObjectName(name);
        b->setToolTip(tip);
        controls->addWidget(b);
        return b;
    };
    ButtonPlay = button("ButtonPlay", "Play", "Play");
    ButtonPause = button("ButtonPause", "Pause", "Pause");
    ButtonStop = button("ButtonStop", "Stop", "Stop");
    ButtonNext = button("ButtonNext", ">>|", "Next: to the end");
    ButtonPrev = button("ButtonPrev", "|<<", "Previous: to the start");
    ButtonStep = button("ButtonStep", ">", "Step forward");
    ButtonBack = button("ButtonBack", "<", "Step back");
    controls->addStretch();
    DBMemoComments = new o4::TDBMemo("strInfoText", this);
    DBMemoComments->setFixedHeight(80);
    ButtonRemove = new QPushButton("Remove", this); // before Close, as they stand, for Tab
    ButtonClose = new QPushButton("Close", this);
    ButtonClose->setDefault(true);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(ButtonRemove);
    buttons->addStretch();
    buttons->addWidget(ButtonClose);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(VideoPanel, 1);
    layout->addLayout(controls);
    layout->addWidget(DBMemoComments);
    layout->addLayout(buttons);
    connect(ButtonClose, &QPushButton::clicked, this, [this] { done(o4ui::mrOk); });
    connect(ButtonRemove, &QPushButton::clicked, this, [this] { done(o4ui::mrYes); });
    connect(ButtonPlay, &QPushButton::clicked, this, [this] {
        if (m_player) m_player->play();
    });
    connect(ButtonPause, &QPushButton::clicked, this, [this] {
        if (m_player) m_player->pause();
    });
    connect(ButtonStop, &QPushButton::clicked, this, [this] {
        if (m_player) m_player->stop();
    });
    connect(ButtonNext, &QPushButton::clicked, this, [this] {
        if (m_player) m_player->setPosition(m_player->duration());
    });
    connect(ButtonPrev, &QPushButton::clicked, this, [this] {
        if (m_player) m_player->setPosition(0);
    });
    connect(ButtonStep, &QPushButton::clicked, this, [this] { Step(+1); });
    connect(ButtonBack, &QPushButton::clicked, this, [this] { Step(-1); });
}

TFO4ShowMedia::~TFO4ShowMedia() { CloseMedia(); }

void TFO4ShowMedia::CreatePlayer() {
    if (m_player) return;
    m_player = new QMediaPlayer(this);
    // Without a sound device the FFmpeg back end crashes writing to the audio
    // output, so the sound is only routed to a device that exists.
    if (!QMediaDevices::audioOutputs().isEmpty()) {
        m_audio = new QAudioOutput(this);
        m_player->setAudioOutput(m_audio);
    }
    m_player->setVideoOutput(VideoPanel);
    connect(m_player, &QMediaPlayer::errorOccurred, this,
            [this](QMediaPlayer::Error, const QString& text) { ShowPlayError(text); });
    connect(m_player, &QMediaPlayer::mediaStatusChanged, this, [this](QMediaPlayer::MediaStatus status) {
        if (status == QMediaPlayer::InvalidMedia) ShowPlayError(m_player->errorString());
    });
}

// One frame forward or back; the frame length comes from the file when it tells.
void TFO4ShowMedia::Step(qint64 direction) {
    if (!m_player) return;
    m_player->pause();
    double rate = m_player->metaData().value(QMediaMetaData::VideoFrameRate).toDouble();
    if (rate <= 0) rate = 25.0;
    const qint64 frame = std::max<qint64>(1, qint64(1000.0 / rate));
    m_player->setPosition(std::clamp<qint64>(m_player->position() + direction * frame, 0, m_player->duration()));
}

void TFO4ShowMedia::OpenMedia() {
    m_errorShown = false;
    if (m_fileName.isEmpty()) return;
    CreatePlayer();
    if (!m_player->isAvailable()) {
        ShowPlayError("no media playback is available on this system");
        return;
    }
    m_player->setSource(QUrl::fromLocalFile(m_fileName));
    m_player->play();
}

void TFO4ShowMedia::CloseMedia() {
    if (!m_player) return;
    m_player->stop();
    m_player->setSource(QUrl());
}

void TFO4ShowMedia::ShowPlayError(const QString& reason) {
    // The back end may report one failure twice (an error and an invalid-media status).
    if (m_errorShown) return;
    m_errorShown = true;
    if (m_player) m_player->stop();
    QString text = "E0144 This media file cannot be played: " + QFileInfo(m_fileName).fileName();
    if (!reason.isEmpty()) text += " (" + reason + ")";
    o4ui::MessageDlg(text, o4ui::TMsgDlgType::mtError, o4ui::mbOK, this);
}

void TFO4ShowMedia::showEvent(QShowEvent* event) {
    TO4PlainForm::showEvent(event);
    OpenMedia();
}

void TFO4ShowMedia::hideEvent(QHideEvent* event) {
    CloseMedia();
    TO4PlainForm::hideEvent(event);
}
