/*
 * Checks the crash report dialog and the crash-by-signal path. A report's text carries the
 * failure, a stack list, the modules and system lines, wrapped at 78 columns. Send hands a mailto
 * URL to the UI layer, and a refused hand-over leaves Copy and Save to keep the report. UI
 * requests are caught by a test handler that lives for one scope (TScriptedUi, or TMailRefused
 * below), so no real dialog or mail program opens. The signal tests run the helper program as a
 * child, read the report file it writes while dying, and then have OfferPendingReport show that
 * file once and remove it.
 */
#include "app/crashreport/ThrowStack.h"
#include "app/crashreport/dlgerroremail.h"
#include "app/mainwindow/dlgo4databaseerror.h"
#include "app/startup/o4application.h"
#include "platform/ui/Dialogs.h"
#include "tests/support/ControlNames.h"
#include "tests/support/TestEnv.h"

#include <QApplication>
#include <QClipboard>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QUrl>
#include <QUrlQuery>
#include <QTest>
#include <gtest/gtest.h>

#include <csignal>
#include <stdexcept>

// SetFailure is given no stack here, yet all four report sections must still appear. The 78-column
// limit per line is the same width WrapText is given when a pending report is shown at the next
// start.
TEST(CrashReport, ReportCarriesFailureStackAndSystem) {
    TExceptionDialogMail dlg;
    dlg.SetFailure("TDefineNet.DrawPolygon (DefNetObjects.cpp, line 12)");
    const QString report = dlg.ReportText();
    EXPECT_TRUE(report.startsWith("Exception: TDefineNet.DrawPolygon"));
    EXPECT_TRUE(report.contains("Stack list:"));
    EXPECT_TRUE(report.contains("Modules:"));
    EXPECT_TRUE(report.contains("System: "));
    for (const QString& line : report.split('\n')) EXPECT_LE(line.size(), 78);
    EXPECT_TRUE(dlg.SendBtn->isEnabled());
}

// The scripted UI records requests instead of acting on them, so the mail program never starts.
// Exactly one OpenUrl request is the whole visible effect of Send.
TEST(CrashReport, SendKeepsThePresetDescriptionAndOpensTheMailProgram) {
    o4ui::TScriptedUi ui;
    TExceptionDialogMail dlg;
    dlg.SetFailure("boom");
    // The preset description line ends with a line feed followed by a carriage return (QChar(10),
    // then QChar(13)), in that order, not the usual CR LF.
    EXPECT_TRUE(dlg.MailBody().startsWith(QString("Enter description here (optional)") + QChar(10) + QChar(13)));
    dlg.SendBtnClick();
    ASSERT_EQ(ui.Requests.size(), 1u);
    EXPECT_EQ(ui.Requests[0].Kind, o4ui::TUiRequestKind::OpenUrl);
    EXPECT_TRUE(ui.Requests[0].Text.startsWith("mailto:support@tessaradyn.com?subject=OrovaleIV%20Error%20Report"))
        << ui.Requests[0].Text.toStdString();
}

// Two failures in a row must each raise their own dialog request, so a dialog left from the first
// cannot swallow the second.
TEST(CrashReport, UnhandledFailureOpensAFreshDialog) {
    o4ui::TScriptedUi ui;
    ReportUnhandledFailure("first");
    ReportUnhandledFailure("second");
    ASSERT_EQ(ui.Requests.size(), 2u);
    EXPECT_EQ(ui.Requests[1].Caption, "Unhandled OrovaleIV Exception");
}

// A named frame of the test program (exported, so the stack list can name it).
[[gnu::noinline]] void RaiseFromANamedPlace();
// The throw comes from a frame of its own so the captured throw stack has a name to look for. The
// noinline attribute on its declaration keeps it from being merged into its caller.
void RaiseFromANamedPlace() { throw std::runtime_error("raised here"); }

namespace {

// Answers every mail hand-over with a failure and records the rest.
struct TMailRefused {
    // Every request the dialog makes, in order, so a test can tell the failed hand-over from the
    // message that follows it.
    std::vector<o4ui::TUiRequest> Requests;
    // Taken during member initialisation, before the constructor body installs this object's
    // handler. The destructor puts it back, so later tests get the handler they had.
    o4ui::TUiTestHandler Previous = o4ui::CurrentTestHandler();
    QString SavePath;
    TMailRefused() {
        // Only an OpenUrl request is answered as not accepted; that is how the dialog learns the
        // mail hand-over failed. Message and save-file requests are accepted, and a save request
        // gets SavePath as the chosen file.
        o4ui::SetTestHandler([this](const o4ui::TUiRequest& r) {
            Requests.push_back(r);
            o4ui::TUiAnswer a;
            a.Result = o4ui::mrOk;
            a.Accepted = r.Kind != o4ui::TUiRequestKind::OpenUrl;
            // SavePath is read when each request arrives, so a test may set it after constructing
            // the object, as FailedMailHandOverKeepsTheReport does.
            a.Path = SavePath;
            return a;
        });
    }
    ~TMailRefused() { o4ui::SetTestHandler(Previous); }
};
} // namespace

// LastThrowStack is called inside the catch, so the stack reflects where RaiseFromANamedPlace
// threw, not where the report is later built.
TEST(CrashReport, StackIsTakenWhereTheFailureWasRaised) {
    std::vector<void*> stack;
    try {
        RaiseFromANamedPlace();
    } catch (const std::exception&) {
        stack = o4::LastThrowStack();
    }
    ASSERT_FALSE(stack.empty());
    TExceptionDialogMail dlg;
    dlg.SetFailure("raised here", stack);
    const QString report = dlg.ReportText();
    // section("Modules:", 0, 0) keeps everything before the first "Modules:" marker: the header
    // and the stack list. The module check below uses section("Modules:", 1), which keeps the
    // rest.
    const QString stackPart = report.section("Modules:", 0, 0);
    EXPECT_TRUE(stackPart.contains("RaiseFromANamedPlace")) << stackPart.toStdString();
    EXPECT_FALSE(stackPart.contains("SetFailure")) << "the report's own frames are not the failure's";
    // The program itself is among the modules.
    const QString program = QFileInfo("/proc/self/exe").canonicalFilePath();
    EXPECT_TRUE(report.section("Modules:", 1).contains(QFileInfo(program).fileName())) << program.toStdString();
}

// Widths 10 and 11 give the same result: "alpha beta" is exactly 10 characters, and adding "
// gamma" passes both widths. At width 5, "abcdefghijkl" is cut into "abcde" and "fghij", leaving
// "kl". That joins "mn" because "kl mn" is exactly 5 characters. Existing line breaks are kept,
// and empty text stays empty.
TEST(CrashReport, LinesWrapAtWordBoundaries) {
    struct Case {
        const char* text;
        int width;
        const char* wrapped;
    } cases[] = {
        {"alpha beta gamma", 10, "alpha beta\ngamma"},
        {"alpha beta gamma", 11, "alpha beta\ngamma"},
        {"abcdefghijkl mn", 5, "abcde\nfghij\nkl mn"}, // a word longer than a line is cut
        {"short\nlines stay", 20, "short\nlines stay"},
        {"", 10, ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(TExceptionDialogMail::WrapText(c.text, c.width), QString(c.wrapped)) << c.text;
}

// A bare '&' would split the query and a bare '#' would start a fragment, so both must be
// percent-encoded. Decoding the URL in strict mode must give back MailBody exactly. The last check
// spells out the raw form: '%' as %25, space as %20, '#' as %23.
TEST(CrashReport, MailBodyKeepsPercentAndAmpersand) {
    o4ui::TScriptedUi ui;
    TExceptionDialogMail dlg;
    dlg.SetFailure("disk 100% full & more");
    dlg.EditDescription->setText("50% done #1");
    dlg.SendBtnClick();
    ASSERT_EQ(ui.Requests.size(), 1u);
    const QUrl url = QUrl::fromEncoded(ui.Requests[0].Text.toLatin1(), QUrl::StrictMode);
    ASSERT_TRUE(url.isValid());
    const QUrlQuery query(url);
    EXPECT_EQ(query.queryItemValue("body", QUrl::FullyDecoded), dlg.MailBody());
    EXPECT_EQ(query.queryItemValue("subject", QUrl::FullyDecoded), "OrovaleIV Error Report");
    EXPECT_TRUE(ui.Requests[0].Text.contains("50%25%20done%20%231")) << ui.Requests[0].Text.toStdString();
}

// With the mail program refusing, request 0 is the OpenUrl and request 1 is the message telling
// the user. Copy and Save then keep the report. Save writes the body as UTF-8 to the path the
// handler answers with.
TEST(CrashReport, FailedMailHandOverKeepsTheReport) {
    TMailRefused mail;
    mail.SavePath = o4test::ProgramDir() + "report.txt";
    TExceptionDialogMail dlg;
    dlg.SetFailure("boom");
    dlg.show();
    dlg.SendBtnClick();
    EXPECT_TRUE(dlg.isVisible()) << "the dialog stays open";
    // result() stays 0: the failed send neither accepted nor rejected the dialog.
    EXPECT_EQ(dlg.result(), 0);
    EXPECT_FALSE(dlg.CopyBtn->isHidden());
    EXPECT_FALSE(dlg.SaveBtn->isHidden());
    ASSERT_GE(mail.Requests.size(), 2u);
    EXPECT_EQ(mail.Requests[1].Kind, o4ui::TUiRequestKind::Message);

    dlg.CopyBtnClick();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), dlg.MailBody());
    dlg.SaveBtnClick();
    QFile f(mail.SavePath);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(QString::fromUtf8(f.readAll()), dlg.MailBody());
    for (QWidget* w : QApplication::topLevelWidgets()) EXPECT_TRUE(w->isEnabled()) << "windows enabled again";
}

// The boxes wrap words themselves: their texts hold paragraphs, with no line
// ends left from a fixed width inside a sentence.
TEST(CrashReport, BoxesReadAsParagraphs) {
    TExceptionDialogMail report;
    TdlgDatabaseError database;
    struct Case {
        QPlainTextEdit* Box;
        QString Sentence;
        int Paragraphs;
    } cases[] = {
        {report.MemoText, "We will treat this report as confidential.  The report", 3},
        {database.MemoText, "This should have been loaded when the program started.", 3},
    };
    for (const Case& c : cases) {
        const QString text = c.Box->toPlainText();
        SCOPED_TRACE(text.toStdString());
        EXPECT_EQ(c.Box->lineWrapMode(), QPlainTextEdit::WidgetWidth);
        EXPECT_TRUE(text.contains(c.Sentence));
        // Splitting on a blank line means a paragraph that still holds a lone line feed had a hard
        // break inside a sentence, which the loop rejects. An empty paragraph would mean three
        // line feeds in a row.
        const QStringList paragraphs = text.split("\n\n");
        EXPECT_EQ(paragraphs.size(), c.Paragraphs);
        for (const QString& p : paragraphs) {
            EXPECT_FALSE(p.isEmpty());
            EXPECT_FALSE(p.contains('\n')) << p.toStdString();
        }
    }
}

// The note, the description asked for and the report's details say what they are.
TEST(CrashReport, TheThreeTextFieldsCarryNames) {
    // The list Misnamed returns is joined into one string and compared with an empty one, so any
    // entries it returns appear whole in the failure message.
    TExceptionDialogMail dlg;
    EXPECT_EQ(o4test::Misnamed({
                  {dlg.MemoText, "About this report"},
                  {dlg.EditDescription, "What were you doing when the problem happened?"},
                  {dlg.DetailsMemo, "Report details"},
              })
                  .join("\n")
                  .toStdString(),
              "");
}

// The dialog must be shown first so height() is its laid-out height. Afterwards the dialog must
// grow by at least the details box's minimum height, not squeeze the box into the old size.
TEST(CrashReport, DialogGrowsWhenTheDetailsAreShown) {
    TExceptionDialogMail dlg;
    dlg.SetFailure("boom");
    dlg.show();
    const int before = dlg.height();
    dlg.DetailsBtnClick();
    EXPECT_TRUE(dlg.DetailsMemo->isVisible());
    EXPECT_GE(dlg.height(), before + dlg.DetailsMemo->minimumHeight());
}

// ---- crashes by signal: reported by the child that dies, offered at the next start

namespace {
// Outcome of one helper run: how the child ended, its exit code, and the report file's text. The
// signal test expects the code to equal the signal number after a crash exit. Report is empty when
// no file was written.
struct TCrashRun {
    QProcess::ExitStatus Status;
    int Code;
    QString Report;
};

// Runs the helper with the report path and a failure kind, waits up to 60 seconds, and reads
// whatever report the child left. A child that did not finish is recorded as a test failure for
// that kind, but the result is still returned.
TCrashRun CrashChild(const QString& reportPath, const char* kind) {
    QProcess child;
    child.setProcessChannelMode(QProcess::MergedChannels);
    // O4_CRASH_HELPER is a compile-time macro giving the helper program's path. Its two arguments
    // are the ones the helper's main reads: report path first, failure kind second.
    child.start(QStringLiteral(O4_CRASH_HELPER), {reportPath, QString::fromLatin1(kind)});
    EXPECT_TRUE(child.waitForFinished(60000)) << kind;
    QFile f(reportPath);
    QString report;
    if (f.open(QIODevice::ReadOnly)) report = QString::fromLocal8Bit(f.readAll());
    return {child.exitStatus(), child.exitCode(), report};
}
} // namespace

// The report path lies under XDG_CONFIG_HOME, inside the test environment's configuration folder.
// The file is removed before each case, so any report found can only come from that case's child.
TEST(CrashBySignal, TheDyingProcessWritesFailureStackModulesAndSystem) {
    const QString path = qEnvironmentVariable("XDG_CONFIG_HOME") + "/signals/crash-report.txt";
    struct Case {
        const char* kind;
        int signal;
        const char* name;
    } cases[] = {
        {"segv", SIGSEGV, "segmentation fault"}, {"abort", SIGABRT, "abort"}, {"bus", SIGBUS, "bus error"},
        {"fpe", SIGFPE, "arithmetic error"},     {"ill", SIGILL, "illegal instruction"},
        {"overflow", SIGSEGV, "segmentation fault"}, // on the handler's own stack
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind);
        QFile::remove(path);
        const TCrashRun run = CrashChild(path, c.kind);
        // Still ended by its signal, as without the handler.
        EXPECT_EQ(run.Status, QProcess::CrashExit);
        EXPECT_EQ(run.Code, c.signal);
        EXPECT_TRUE(run.Report.startsWith(QString("Exception: Signal %1 (%2)").arg(c.signal).arg(c.name)))
            << run.Report.left(200).toStdString();
        // Both markers are searched with their surrounding line feeds, so each must stand on a
        // line of its own, and the stack list must come first. The stack text is the slice between
        // the two markers.
        const int stack = run.Report.indexOf("\nStack list:\n"), modules = run.Report.indexOf("\nModules:\n");
        ASSERT_GT(stack, 0);
        ASSERT_GT(modules, stack);
        // The stack names the helper's own frames, the modules its file and the C library.
        EXPECT_TRUE(run.Report.mid(stack, modules - stack).contains("o4crashhelper")) << run.Report.toStdString();
        const QString moduleList = run.Report.mid(modules);
        EXPECT_TRUE(moduleList.contains("/o4crashhelper"));
        EXPECT_TRUE(moduleList.contains("libc.so"));
        EXPECT_TRUE(run.Report.contains("\nSystem: Linux "));
        EXPECT_TRUE(run.Report.contains("\nProcessor: ")); // as a report shown at the failure lists it
    }
    // A child that ends normally leaves nothing.
    QFile::remove(path);
    // Kind "none" matches no branch in the helper's Fail, so main returns 3. The exit is then
    // normal with code 3, and no report file is written.
    const TCrashRun fine = CrashChild(path, "none");
    EXPECT_EQ(fine.Status, QProcess::NormalExit);
    EXPECT_EQ(fine.Code, 3);
    EXPECT_FALSE(QFileInfo::exists(path));
}

// The handler finds the top-level TExceptionDialogMail whose objectName equals the request's Text,
// so it inspects the dialog at the moment it is shown. It records that dialog's report and whether
// Copy, Save and Send are all usable.
TEST(CrashBySignal, TheNextStartOffersTheReportOnceWithSendCopyAndSave) {
    const QString path = qEnvironmentVariable("XDG_CONFIG_HOME") + "/next/crash-report.txt";
    QFile::remove(path);
    const TCrashRun run = CrashChild(path, "segv");
    ASSERT_TRUE(QFileInfo::exists(path));

    std::vector<o4ui::TUiRequest> requests;
    QString shownReport;
    bool copyAndSave = false;
    o4ui::SetTestHandler([&](const o4ui::TUiRequest& r) {
        requests.push_back(r);
        // The dialog as it would be shown: its report and its buttons.
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* d = qobject_cast<TExceptionDialogMail*>(w); d && d->objectName() == r.Text) {
                shownReport = d->ReportText();
                copyAndSave = !d->CopyBtn->isHidden() && !d->SaveBtn->isHidden() && d->SendBtn->isEnabled();
            }
        return o4ui::TUiAnswer{};
    });
    // The first call finds the file and shows it. The second must return false, because taking the
    // report removed the file.
    EXPECT_TRUE(TExceptionDialogMail::OfferPendingReport(path));
    EXPECT_FALSE(TExceptionDialogMail::OfferPendingReport(path)) << "offered once";
    o4ui::SetTestHandler(nullptr);
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].Kind, o4ui::TUiRequestKind::Dialog);
    EXPECT_EQ(requests[0].Caption, "Unhandled OrovaleIV Exception");
    EXPECT_TRUE(shownReport.startsWith("Exception: Signal 11 (segmentation fault)")) << shownReport.toStdString();
    // The report shown is the child's file, trimmed and rewrapped to 78 columns, so it must equal
    // exactly that transformation of the file's text.
    EXPECT_EQ(shownReport, TExceptionDialogMail::WrapText(run.Report.trimmed(), 78));
    EXPECT_TRUE(copyAndSave);
    EXPECT_FALSE(QFileInfo::exists(path)) << "removed once taken";
}

// Tab walks the buttons as they stand, left to right, and then the details.
TEST(CrashReport, TabFollowsTheButtonsAsTheyStand) {
    // SetReport is used here, not SetFailure. The window is made active so key clicks reach the
    // focus widget. Starting from the description field, six Tab presses must visit the five
    // buttons from left to right, then the details box that DetailsBtn->click() has just shown.
    TExceptionDialogMail dlg;
    dlg.SetReport("E1234 something failed");
    dlg.show();
    QApplication::setActiveWindow(&dlg);
    dlg.DetailsBtn->click(); // the details shown below the buttons
    dlg.EditDescription->setFocus(Qt::TabFocusReason);
    const QList<QWidget*> expected = {dlg.DetailsBtn, dlg.CopyBtn, dlg.SaveBtn, dlg.SendBtn, dlg.CancelBtn,
                                      dlg.DetailsMemo};
    QList<QWidget*> reached;
    for (int presses = 0; presses < expected.size(); ++presses) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        reached << QApplication::focusWidget();
    }
    EXPECT_EQ(reached, expected);
    dlg.hide();
}
