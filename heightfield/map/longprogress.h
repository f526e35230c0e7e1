#pragma once
// The progress dialog of a long run (the interpolation): what is being done,
// a small animation and Cancel.
#include <QDialog>

class QLabel;
class QPushButton;
class QTimer;

namespace o4 {

class TLongProgressDlg : public QDialog {
    Q_OBJECT
public:
    explicit TLongProgressDlg(QWidget* parent = nullptr);
    ~TLongProgressDlg() override;

    QLabel* ActivityLabel;
    QWidget* AnimationPanel; // black panel with the 64 x 64 frame strip
    QPushButton* Cancel;
    bool KeepGoing = true;

    void CancelClick();
    // Escape and the close box cancel the run instead of hiding the dialog under it.
    void reject() override { CancelClick(); }
    int Frame() const { return m_frame; }

    static constexpr int FrameCount = 30;
    static constexpr int FrameInterval = 10; // ms

private:
    QTimer* m_timer;
    int m_frame = 0;
};

// The dialog of the run in progress, read by the gridding callback; null between runs.
TLongProgressDlg* CurrentLongProgress();
void SetCurrentLongProgress(TLongProgressDlg* dialog);

} // namespace o4
