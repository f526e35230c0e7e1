#pragma once
// The crash report: shown for every failure that nothing else caught; the
// user may add a description and send the report with the mail program.
#include "common/FormBase.h"

#include <QDialog>

#include <vector>

class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;

class TExceptionDialogMail : public QDialog {
    Q_OBJECT
public:
    explicit TExceptionDialogMail(QWidget* parent = nullptr);

    // Fills the report of one failure: its text, the stack list, the loaded
    // modules, and system, processor and display information.
    // Stack: where the failure was raised; empty takes the caller's own stack.
    void SetFailure(const QString& exceptionText, const std::vector<void*>& stack = {});

    // A report written earlier (a crash by signal, kept until this start),
    // offered as it stands with Send, Copy and Save.
    void SetReport(const QString& reportText);

    static QStringList MessageLines();
    QString ReportText() const; // the details, lines wrapped at 78 columns
    // subject and body as the mail carries them
    static QString MailSubject() { return QStringLiteral("OrovaleIV Error Report"); }
    QString MailBody() const;

    QLabel* LabelTitle;
    QLabel* LabelSorry;
    QLabel* LabelDriverNote;
    QLabel* LabelSupport;
    QPlainTextEdit* MemoText;
    QLabel* LabelPrompt;
    QLineEdit* EditDescription;
    QPushButton* SendBtn;
    QPushButton* CancelBtn;
    QPushButton* DetailsBtn;
    QPlainTextEdit* DetailsMemo;
    // Shown once the mail program could not take the report.
    QLabel* LabelMailFailed;
    QPushButton* CopyBtn;
    QPushButton* SaveBtn;

    // Shows a fresh dialog for one failure (modal; answered by tests).
    static void ShowFailure(const QString& exceptionText, const std::vector<void*>& stack = {});
    // Offers the report an earlier run left at ReportPath, which is removed;
    // false when there was none.
    static bool OfferPendingReport(const QString& reportPath);

    // Lines of at most Width characters, broken at word boundaries (a word
    // longer than a line is cut).
    static QString WrapText(const QString& text, int width);

public slots:
    void SendBtnClick();
    void DetailsBtnClick();
    void CopyBtnClick();
    void SaveBtnClick();

private:
    QString m_report;
    o4::TFormRegistration m_registration;
};
