#pragma once
// The dialog shown when the GLSL shaders did not compile: the view goes on
// with the fixed pipeline, and the user is pointed at drivers and help.
#include <QDialog>
#include <QString>
#include <QStringList>

class QPlainTextEdit;
class QPushButton;

namespace o4 {

class TExceptionDialogShader : public QDialog {
public:
    explicit TExceptionDialogShader(QWidget* AOwner = nullptr);

    // The explanation shown in the memo, line by line.
    static QStringList MemoLines();
    // The maker's help page (setting "Web/HelpPage").
    static QString HelpPageUrl();

    QPushButton* ContinueButton = nullptr;
    QPushButton* HelpButton = nullptr;
    QPlainTextEdit* Memo = nullptr;

    void HelpClick();
};

} // namespace o4
