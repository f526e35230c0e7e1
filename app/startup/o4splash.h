#pragma once
// The start-up splash: a borderless picture with a status line, drawn at
// alpha 204 with black as its transparent colour.
#include <QLabel>
#include <QWidget>

class TFO4Splash : public QWidget {
public:
    explicit TFO4Splash(QWidget* parent = nullptr);
    ~TFO4Splash() override;

    QLabel* LabelLoading;
    QLabel* LabelVersion;

    // Shows the splash and paints it at once.
    void ShowNow();

protected:
    void paintEvent(QPaintEvent*) override;
    // The splash stays on top of every window: it steps aside before any
    // other window of start-up (a message box, the database-error dialog)
    // shows, so that window is not hidden beneath it.
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QImage m_picture;
};

// The splash that start-up windows write their status into, while one exists.
TFO4Splash* ActiveSplash();
// Writes Text into the active splash's status line (when there is one) and
// processes pending window messages so that it repaints.
void SplashStatus(const QString& text);
// Every text written through SplashStatus, in order (start-up tests read it).
const QStringList& SplashHistory();
