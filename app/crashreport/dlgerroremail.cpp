#include "app/crashreport/dlgerroremail.h"

#include "app/crashreport/FatalSignals.h"
#include "common/AppSettings.h"
#include "common/StrStuff.h"
#include "platform/ui/AccessibleNames.h"
#include "platform/ui/Dialogs.h"

#include <iterator>

#include <QApplication>
#include <QClipboard>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSysInfo>
#include <QVBoxLayout>

#include <cxxabi.h>
#include <dlfcn.h>
#include <execinfo.h>
#include <link.h>

#include <algorithm>
#include <cstdlib>
#include <memory>

namespace {

QString StackList(std::vector<void*> frames) {
    if (frames.empty()) {
        frames.resize(64);
        frames.resize(size_t(std::max(backtrace(frames.data(), 64), 0)));
    }
    const int n = int(frames.size());
    QStringList lines;
    for (int i = 0; i < n; ++i) {
        Dl_info info{};
        QString line = QString("[%1] %2").arg(i, 2).arg(quintptr(frames[i]), 16, 16, QChar('0'));
        if (dladdr(frames[i], &info)) {
            QString symbol;
            if (info.dli_sname) {
                int status = 0;
                std::unique_ptr<char, decltype(&std::free)> d(abi::__cxa_demangle(info.dli_sname, nullptr, nullptr, &status),
                                                             &std::free);
                symbol = status == 0 && d ? QString::fromLocal8Bit(d.get()) : QString::fromLocal8Bit(info.dli_sname);
            }
            line += " " + QString::fromLocal8Bit(info.dli_fname ? info.dli_fname : "?");
            if (!symbol.isEmpty()) line += " " + symbol;
        }
        lines << line;
    }
    return lines.join('\n');
}

int AddModule(dl_phdr_info* info, size_t, void* data) {
    auto* list = static_cast<QStringList*>(data);
    QString name = QString::fromLocal8Bit(info->dlpi_name);
    // The main program comes first and without a name.
    if (name.isEmpty() && list->isEmpty()) name = QFileInfo("/proc/self/exe").canonicalFilePath();
    if (!name.isEmpty()) *list << QString("%1 %2").arg(quintptr(info->dlpi_addr), 16, 16, QChar('0')).arg(name);
    return 0;
}

QString ModuleList() {
    QStringList modules;
    dl_iterate_phdr(&AddModule, &modules);
    return modules.join('\n');
}

} // namespace

QString TExceptionDialogMail::WrapText(const QString& text, int width) {
    QStringList out;
    for (const QString& line : text.split('\n')) {
        QString rest = line;
        while (rest.size() > width) {
            // The last space that keeps the line within the width; none: cut the word.
            int cut = rest.lastIndexOf(' ', width);
            if (cut <= 0) {
                out << rest.left(width);
                rest = rest.mid(width);
                continue;
            }
            out << rest.left(cut);
            rest = rest.mid(cut + 1);
        }
        out << rest;
    }
    return out.join('\n');
}

TExceptionDialogMail::TExceptionDialogMail(QWidget* parent)
    : QDialog(parent), m_registration(this, [](o4::TMessage&) {}) {
    setObjectName("TExceptionDialogMail");
    setWindowTitle("Unhandled OrovaleIV Exception");
    auto* v = new QVBoxLayout(this);
    LabelTitle = new QLabel("OrovaleIV Problem", this);
    LabelTitle->setStyleSheet("background: #FF00FF; color: white; font-weight: bold; padding: 8px;");
    LabelSorry = new QLabel(
        "OrovaleIV has encountered an error and must close. We are very sorry for the inconvenience.", this);
    LabelSorry->setStyleSheet("font-weight: bold;");
    LabelSorry->setWordWrap(true);
    LabelDriverNote = new QLabel(
        "If this is the first time you have run OrovaleIV, and this message appears when starting the program, the "
        "most common cause is that your graphics card drivers are out of date or you have an old graphics card that "
        "does not support OpenGL 1.4.",
        this);
    LabelDriverNote->setWordWrap(true);
    LabelDriverNote->setFrameShape(QFrame::Box);
    LabelSupport = new QLabel("Please visit our support pages for help: " + o4::HelpPageUrl(), this);
    LabelSupport->setStyleSheet("color: red; font-weight: bold;");
    MemoText = new QPlainTextEdit(this);
    MemoText->setReadOnly(true);
    MemoText->setAccessibleName("About this report");
    // The lines are broken for a fixed width; the box wraps them itself.
    MemoText->setPlainText(o4::JoinParagraphs(MessageLines()));
    LabelPrompt = new QLabel("What were you doing when the problem happened?", this);
    EditDescription = new QLineEdit("Enter description here (optional)", this);
    o4ui::NameByLabel(LabelPrompt, EditDescription);
    SendBtn = new QPushButton("&Send", this);
    SendBtn->setToolTip("Send bug report using default mail client");
    SendBtn->setDefault(true);
    CancelBtn = new QPushButton("&Cancel", this);
    DetailsBtn = new QPushButton("Details >>", this);
    DetailsMemo = new QPlainTextEdit(this);
    DetailsMemo->setReadOnly(true);
    DetailsMemo->setAccessibleName("Report details");
    DetailsMemo->setMinimumHeight(220);
    DetailsMemo->setLineWrapMode(QPlainTextEdit::NoWrap);
    DetailsMemo->hide();
    LabelMailFailed = new QLabel(this);
    LabelMailFailed->setWordWrap(true);
    LabelMailFailed->setStyleSheet("color: red;");
    LabelMailFailed->hide();
    CopyBtn = new QPushButton("C&opy Report", this);
    SaveBtn = new QPushButton("Sa&ve Report...", this);
    CopyBtn->hide();
    SaveBtn->hide();
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(DetailsBtn);
    buttons->addStretch();
    buttons->addWidget(CopyBtn);
    buttons->addWidget(SaveBtn);
    buttons->addWidget(SendBtn);
    buttons->addWidget(CancelBtn);
    for (QWidget* w : std::initializer_list<QWidget*>{LabelTitle, LabelSorry, LabelDriverNote, LabelSupport, MemoText,
                                                     LabelPrompt, EditDescription, LabelMailFailed})
        v->addWidget(w);
    v->addLayout(buttons);
    v->addWidget(DetailsMemo, 1);
    // Tab as the buttons stand, left to right, then the details below them.
    QWidget* order[] = {EditDescription, DetailsBtn, CopyBtn, SaveBtn, SendBtn, CancelBtn, DetailsMemo};
    for (size_t i = 1; i < std::size(order); ++i) setTabOrder(order[i - 1], order[i]);
    // The dialog takes the size its contents ask for, so showing the details makes it grow.
    v->setSizeConstraint(QLayout::SetMinimumSize);
    connect(SendBtn, &QPushButton::clicked, this, &TExceptionDialogMail::SendBtnClick);
    connect(CancelBtn, &QPushButton::clicked, this, &QDialog::reject);
    connect(DetailsBtn, &QPushButton::clicked, this, &TExceptionDialogMail::DetailsBtnClick);
    connect(CopyBtn, &QPushButton::clicked, this, &TExceptionDialogMail::CopyBtnClick);
    connect(SaveBtn, &QPushButton::clicked, this, &TExceptionDialogMail::SaveBtnClick);
}

QStringList TExceptionDialogMail::MessageLines() {
    return {"We have created an error report which will help us to improve OrovaleIV. We will treat this report as ",
            "confidential.  The report will be transmitted using email and you will see the full text before sending.  ",
            "We never disclose email addresses to anyone outside Tessaradyn and we never use email ",
            "addresses to send spam.",
            "",
            "To preview the technical details of this report click the details button.  To send the report click Send.",
            " ",
            "You will have another opportunity to check the email before it is sent."};
}

void TExceptionDialogMail::SetFailure(const QString& exceptionText, const std::vector<void*>& stack) {
    // Send stays off while the details are collected.
    SendBtn->setEnabled(false);
    QStringList r;
    r << "Exception: " + exceptionText;
    r << "" << "Stack list:" << StackList(stack);
    r << "" << "Modules:" << ModuleList();
    r << "" << "System: " + QSysInfo::prettyProductName() + " (" + QSysInfo::kernelType() + " " +
                    QSysInfo::kernelVersion() + ", " + QSysInfo::currentCpuArchitecture() + ")";
    r << o4::MachineLines();
    m_report = WrapText(r.join('\n'), 78);
    DetailsMemo->setPlainText(m_report);
    SendBtn->setEnabled(true);
}

void TExceptionDialogMail::SetReport(const QString& reportText) {
    m_report = WrapText(reportText, 78);
    DetailsMemo->setPlainText(m_report);
    LabelSorry->setText("OrovaleIV ended with an error the last time it ran. We are very sorry for the inconvenience.");
    CopyBtn->show();
    SaveBtn->show();
    SendBtn->setEnabled(true);
}

QString TExceptionDialogMail::ReportText() const { return m_report; }

QString TExceptionDialogMail::MailBody() const {
    return EditDescription->text() + QChar(10) + QChar(13) + m_report;
}

void TExceptionDialogMail::SendBtnClick() {
    // The mail program shows the message, so the user sees and confirms it before it goes.
    bool handedOver = false;
    {
        // The other windows wait while the mail program takes the message.
        QList<QWidget*> disabled;
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w != this && w->isEnabled() && w->isVisible()) {
                w->setEnabled(false);
                disabled << w;
            }
        handedOver = o4ui::ComposeMail(o4::SupportMailAddress(), MailSubject(), MailBody());
        for (QWidget* w : disabled) w->setEnabled(true);
    }
    if (handedOver) {
        accept();
        return;
    }
    // The report is not lost: the dialog stays, and the report can be copied or saved.
    LabelMailFailed->setText("The report could not be handed to your mail program. Copy it or save it to a file and "
                             "send it to " + o4::SupportMailAddress() + " yourself.");
    LabelMailFailed->show();
    CopyBtn->show();
    SaveBtn->show();
    o4ui::MessageDlg("The mail program could not be started, so the report was not sent. You can copy the report or "
                     "save it to a file.",
                     o4ui::TMsgDlgType::mtWarning, o4ui::mbOK, this);
}

void TExceptionDialogMail::CopyBtnClick() {
    if (QClipboard* c = QGuiApplication::clipboard()) c->setText(MailBody());
}

void TExceptionDialogMail::SaveBtnClick() {
    o4ui::TFileDialogOptions o;
    o.Title = "Save Error Report";
    o.Filter = "Text files (*.txt)|*.txt|All files (*.*)|*.*";
    o.DefaultExt = "txt";
    o.FileName = "OrovaleIV Error Report.txt";
    o.MustExist = false;
    o.OverwritePrompt = true;
    const QString path = o4ui::SaveFileDialog(o, this);
    if (path.isEmpty()) return;
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(MailBody().toUtf8()) < 0 || !f.flush()) {
        o4ui::MessageDlg("The report could not be written to " + path + ": " + f.errorString(),
                         o4ui::TMsgDlgType::mtError, o4ui::mbOK, this);
    }
}

void TExceptionDialogMail::DetailsBtnClick() {
    DetailsMemo->setVisible(!DetailsMemo->isVisible());
    adjustSize();
}

bool TExceptionDialogMail::OfferPendingReport(const QString& reportPath) {
    const QString report = o4::TakePendingCrashReport(reportPath);
    if (report.isEmpty()) return false;
    TExceptionDialogMail dlg(QApplication::activeWindow());
    dlg.SetReport(report);
    o4ui::ExecDialog(dlg);
    return true;
}

void TExceptionDialogMail::ShowFailure(const QString& exceptionText, const std::vector<void*>& stack) {
    TExceptionDialogMail dlg(QApplication::activeWindow());
    dlg.SetFailure(exceptionText, stack);
    o4ui::ExecDialog(dlg);
}
