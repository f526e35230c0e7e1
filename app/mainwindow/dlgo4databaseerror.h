#pragma once
// The dialog shown when the project database cannot be opened at start-up.
#include <QDialog>

class QLabel;
class QPlainTextEdit;
class QPushButton;

class TdlgDatabaseError : public QDialog {
    Q_OBJECT
public:
    explicit TdlgDatabaseError(QWidget* parent = nullptr);
    // What the database reported, shown above the general advice.
    void SetReason(const QString& reason);

    QLabel* LabelTitle;
    QLabel* LabelSorry;
    QLabel* LabelReason;
    QPlainTextEdit* MemoText;
    QPushButton* ButtonOK;
    QPushButton* ButtonHelp;

    static QStringList MessageLines();

public slots:
    void ButtonHelpClick();
};
