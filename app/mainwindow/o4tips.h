#pragma once
// The tip-of-the-day window of the main window: one tip at a time, "Next
// Tip", and the choice whether it shows at start-up (kept in the settings).
#include <QDialog>
#include <QStringList>

class QCheckBox;
class QLabel;
class QPushButton;

class TFO4Tips : public QDialog {
public:
    explicit TFO4Tips(QWidget* parent = nullptr);

    static const QStringList& Tips();
    // The user's choice; on unless "&Show Tips on Startup" was cleared.
    static bool ShowOnStartup();

    // Shows the window in front of its owner, also when the window manager
    // maps and activates the owner only after it.
    void ShowOverOwner();

    void ShowTip(int Index);
    int CurrentTip() const { return m_current; }
    void NextTipClick();

    QLabel* LabelTitle;
    QLabel* LabelTip;
    QCheckBox* CheckBoxShowOnStartup;
    QPushButton* ButtonNext;
    QPushButton* ButtonClose;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    int m_current = 0;
};
