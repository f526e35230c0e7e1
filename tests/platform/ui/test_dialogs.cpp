/*
 * Tests the o4ui wrappers for message boxes, pickers, URL opening and program starts through
 * TScriptedUi, a scripted handler that queues answers and records each request. The tests also
 * show real QMessageBox boxes when no handler is installed. While a TScriptedUi lives, calls that
 * pass their own checks are added to its Requests list and take the next queued answer, or a
 * default when the queue is empty. When it ends, the handler that was installed before it is back.
 * Later tests cover TUserAction, which holds data-loss reports made while it lives and shows them
 * together in one box when the outermost action ends.
 */
#include "platform/ui/Dialogs.h"

#include <QApplication>
#include <QCursor>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <gtest/gtest.h>

#include <memory>

using namespace o4ui;

TEST(Dialogs, ScriptedAnswersAndRecordedTexts) {
    TScriptedUi ui;
    // Creating a TScriptedUi is enough to count as a test handler; no SetTestHandler call is made
    // first.
    ASSERT_TRUE(HasTestHandler());
    // Only one answer is queued, so only the first MessageDlg below uses it.
    ui.Answer(mrNo);
    EXPECT_EQ(MessageDlg("This action will delete the current project.  Are you sure?",
                         TMsgDlgType::mtWarning, mbYesNo),
              mrNo);
    // An empty queue answers the box's first button.
    EXPECT_EQ(MessageDlg("Add new terrain polygon?", TMsgDlgType::mtConfirmation, mbYesNo), mrYes);
    // The queue is empty here; the expected mrCancel shows which of the two buttons in this mask
    // counts as first.
    EXPECT_EQ(MessageDlg("x", TMsgDlgType::mtError, mbCancel | mbRetry), mrCancel);
    // ShowMessage is recorded too, as request 3, with an OK-only button set, as checked below.
    ShowMessage("Cannot delete this project, it is used as a template for new projects");
    // Passing 0 as the button set gives an mrOk answer, and the caption given here replaces the
    // one that comes from the message type.
    EXPECT_EQ(MessageBox("E0108 FileOpen Error", "Import", TMsgDlgType::mtError, 0), mrOk);
    // Three MessageDlg calls, one ShowMessage and one MessageBox make five requests, one per call.
    ASSERT_EQ(ui.Requests.size(), 5u);
    // With no caption given, the caption comes from the type: mtWarning gives "Warning",
    // mtConfirmation gives "Confirm" and mtError gives "Error".
    EXPECT_EQ(ui.Requests[0].Caption, "Warning");
    EXPECT_EQ(ui.Requests[1].Caption, "Confirm");
    EXPECT_EQ(ui.Requests[2].Caption, "Error");
    EXPECT_EQ(ui.Requests[3].Buttons, unsigned(mbOK));
    EXPECT_EQ(ui.Requests[4].Caption, "Import");
    // Texts() lists the request texts in call order, so index 3 is the ShowMessage text.
    EXPECT_EQ(ui.Texts()[3], "Cannot delete this project, it is used as a template for new projects");
    EXPECT_EQ(MessageCaption(TMsgDlgType::mtInformation), "Information");
}

TEST(Dialogs, PickersGoThroughTheHandler) {
    TScriptedUi ui;
    // A path answer is used by the next picker only; the OpenFileDialog after it finds the queue
    // empty and returns "", as a cancel would.
    ui.AnswerPath("/data/colors.ini");
    TFileDialogOptions o;
    o.Filter = "Colors (*.ini)|*.ini";
    o.DefaultExt = "ini";
    EXPECT_EQ(SaveFileDialog(o), "/data/colors.ini");
    EXPECT_EQ(OpenFileDialog(o), ""); // cancelled
    ui.AnswerPath("/data/overlays");
    // The scripted "/data/overlays" comes back with a "/" added at the end.
    EXPECT_EQ(SelectDirectory("Folder", "/data"), "/data/overlays/");
    EXPECT_EQ(SelectDirectory("Folder", "/data"), "");
    // ColorDialog returns an optional: an answered colour has a value, and an empty queue gives no
    // value.
    ui.AnswerColor(0x00336699);
    EXPECT_EQ(ColorDialog(0), 0x00336699u);
    EXPECT_FALSE(ColorDialog(0).has_value());
    // Six requests: two file pickers, two folder pickers and two colour pickers, recorded whether
    // answered or not.
    ASSERT_EQ(ui.Requests.size(), 6u);
    EXPECT_EQ(ui.Requests[0].Kind, TUiRequestKind::SaveFile);
    // The options passed in are kept in the request, so their default extension can be checked.
    EXPECT_EQ(ui.Requests[0].File.DefaultExt, "ini");
    EXPECT_EQ(ui.Requests[1].Kind, TUiRequestKind::OpenFile);
    EXPECT_EQ(ui.Requests[2].StartDir, "/data");
}

TEST(Dialogs, ShellOpenAndProgramStart) {
    TScriptedUi ui;
    EXPECT_TRUE(ShellOpenUrl("https://example.org/help"));
    EXPECT_TRUE(ShellOpenUrl("HTTP://example.org/"));
    // Each of these is refused: schemes other than http and https, a bare path, empty text, and an
    // http URL with no host. None of them is recorded, as the count of three below shows.
    for (const char* refused : {"file:///etc/passwd", "javascript:alert(1)", "mailto:a@b.c", "ftp://x.org/",
                                "/usr/bin/xterm", "", "http://"})
        EXPECT_FALSE(ShellOpenUrl(refused)) << refused;
    // The arguments are handed over as separate list items; the spaces and ";" stay inside their
    // single item.
    EXPECT_TRUE(StartProgram("/opt/o4/orovale4", {"--project", "a b; rm -rf /"}));
    // An empty program path is refused and leaves no request.
    EXPECT_FALSE(StartProgram(""));
    ASSERT_EQ(ui.Requests.size(), 3u);
    EXPECT_EQ(ui.Requests[0].Text, "https://example.org/help");
    EXPECT_EQ(ui.Requests[2].Kind, TUiRequestKind::StartProgram);
    EXPECT_EQ(ui.Requests[2].Arguments, QStringList({"--project", "a b; rm -rf /"}));
}

TEST(Dialogs, FilterConversionAndBusyCursor) {
    // A name that already holds its patterns in parentheses is kept as it is, and the pattern half
    // is dropped.
    EXPECT_EQ(ConvertFilter("Colors (*.ini)|*.ini"), QStringList({"Colors (*.ini)"}));
    // A name without parentheses gets its patterns added, with ";" turned into spaces; each
    // name|pattern pair gives one entry.
    EXPECT_EQ(ConvertFilter("Bitmaps|*.bmp;*.dib|All (*.*)|*.*"), QStringList({"Bitmaps (*.bmp *.dib)", "All (*.*)"}));
    EXPECT_TRUE(ConvertFilter("").isEmpty());
    {
        // TBusyCursor sets a wait cursor as the application override while it lives and removes it
        // when destroyed.
        TBusyCursor busy;
        ASSERT_NE(QApplication::overrideCursor(), nullptr);
        EXPECT_EQ(QApplication::overrideCursor()->shape(), Qt::WaitCursor);
    }
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
}

TEST(Dialogs, PreviousHandlerBackAfterTheScript) {
    SetTestHandler(nullptr);
    { TScriptedUi ui; }
    // A TScriptedUi made while no handler is installed leaves none behind when it ends.
    EXPECT_FALSE(HasTestHandler());
    int outer = 0;
    // The outer handler only counts its calls and answers OK.
    SetTestHandler([&outer](const TUiRequest&) { ++outer; return TUiAnswer{mrOk, {}, {}, true}; });
    {
        // While the inner TScriptedUi lives it takes over, so "inner" goes to its list and not to
        // the counter.
        TScriptedUi ui;
        ShowMessage("inner");
        EXPECT_EQ(ui.Texts(), QStringList{"inner"});
    }
    // The earlier handler is back, so "outer" raises the counter to 1.
    ShowMessage("outer");
    EXPECT_EQ(outer, 1);
    SetTestHandler([](const TUiRequest&) { return TUiAnswer{mrAbort, {}, {}, true}; });
    // The handler's answer is returned as it is, even one that is not the default.
    EXPECT_EQ(MessageDlg("x", TMsgDlgType::mtError, mbAbort | mbRetry), mrAbort);
    // Clearing the handler stops later tests from calling this lambda after the test has returned.
    SetTestHandler(nullptr);
}

// Without a handler a real box is shown; a timer presses its buttons.
TEST(Dialogs, RealBoxMapsButtons) {
    SetTestHandler(nullptr); // the shared test main installs one
    // The lambda schedules a check on the box that is modal once MessageDlg runs its event loop;
    // the 50 ms delay gives the box time to open.
    auto press = [](QMessageBox::StandardButton which) {
        QTimer::singleShot(50, [which] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            ASSERT_NE(box, nullptr);
            EXPECT_EQ(box->windowTitle(), "Warning");
            // With no default named, Yes, the first button, is the box's default.
            EXPECT_EQ(box->defaultButton(), box->button(QMessageBox::Yes));
            // NoButton stands for closing the box without pressing a button.
            if (which == QMessageBox::NoButton)
                box->reject();
            else
                box->button(which)->click();
        });
    };
    press(QMessageBox::No);
    EXPECT_EQ(MessageDlg("Save heightfield changes?", TMsgDlgType::mtWarning, mbYesNo), mrNo);
    press(QMessageBox::Yes);
    EXPECT_EQ(MessageDlg("Save heightfield changes?", TMsgDlgType::mtWarning, mbYesNoCancel), mrYes);
    press(QMessageBox::NoButton);
    // A box closed this way, when it has a Cancel button, gives mrCancel.
    EXPECT_EQ(MessageDlg("Save heightfield changes?", TMsgDlgType::mtWarning, mbYesNoCancel), mrCancel);
    // A box that names its default: Enter gives that answer.
    QTimer::singleShot(50, [] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        ASSERT_NE(box, nullptr);
        EXPECT_EQ(box->defaultButton(), box->button(QMessageBox::No));
        box->defaultButton()->click();
    });
    // The fourth argument names the default button, here No.
    EXPECT_EQ(MessageDlg("Write over it?", TMsgDlgType::mtWarning, mbYesNo, mbNo), mrNo);
}

// A message may carry text from elsewhere (a database's setting, a file's
// name): markup in it is shown as written, never as formatting.
TEST(Dialogs, RealBoxShowsItsTextAsWritten) {
    SetTestHandler(nullptr);
    const QString text = "role=<font size=7 color=red>All is well for the role 'orovale'";
    QTimer::singleShot(50, [text] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        ASSERT_NE(box, nullptr);
        // The text is read from the label QMessageBox uses for it, found by its object name.
        auto* label = box->findChild<QLabel*>("qt_msgbox_label");
        ASSERT_NE(label, nullptr);
        EXPECT_EQ(label->text(), text);
        EXPECT_EQ(label->textFormat(), Qt::PlainText);
        box->button(QMessageBox::Ok)->click();
    });
    ShowMessage(text);
}

// An action that ends while one made inside it lives (a run of changes ended
// by a box of its own) leaves that one outermost: it tells its losses itself,
// and the actions made afterwards stand alone.
TEST(Dialogs, AnActionEndedBeforeOneInsideItLeavesThatOneToTell) {
    TScriptedUi ui;
    // outer is kept on the heap so it can be destroyed while inner still lives.
    auto outer = std::make_unique<TUserAction>();
    {
        TUserAction inner;
        o4::ReportDataError("E1055", "T.Drag", "", "The height could not be saved.");
        // Ending outer shows the report held so far at once, and inner is left as the outermost
        // action.
        outer.reset();
        ASSERT_EQ(ui.Texts(), QStringList{"The height could not be saved."});
        // This report belongs to inner alone and is shown when inner ends at the closing brace.
        o4::ReportDataError("E1094", "T.Read", "", "The layers could not be read.");
    }
    EXPECT_EQ(ui.Texts(), (QStringList{"The height could not be saved.", "The layers could not be read."}));
    // Once both actions have ended, nothing is being collected.
    EXPECT_FALSE(o4::CollectingDataErrors());
}

TEST(Dialogs, OneUserActionTellsItsDataLossesOnceInOneBox) {
    TScriptedUi ui;
    {
        TUserAction outer;
        // A plain ReportError is no data loss and never reaches the box.
        o4::ReportError("E1050", "T.Load", "a failure that loses nothing");
        {
            TUserAction inner; // a load run inside a start-up
            o4::ReportDataError("E1108", "T.Map", "", "The grid of A could not be read.");
            // The same text under a different code and source gives one line in the box, so
            // repeats are judged by their text.
            o4::ReportDataError("E1001", "T.View", "", "The grid of A could not be read.");
        }
        EXPECT_TRUE(ui.Requests.empty()) << "an inner action shows nothing itself";
        o4::ReportDataError("E1051", "T.Other", "", "The grid of B is incomplete.");
    }
    ASSERT_EQ(ui.Requests.size(), 1u);
    EXPECT_EQ(ui.Requests[0].Type, TMsgDlgType::mtError);
    // The losses are joined in report order with a blank line between them, in one mtError box.
    EXPECT_EQ(ui.Requests[0].Text, "The grid of A could not be read.\n\nThe grid of B is incomplete.");

    // Without an action the report is only logged; an action without losses shows nothing.
    o4::ReportDataError("E1108", "T.Map", "", "Not shown.");
    { TUserAction quiet; }
    // Neither the report outside any action nor the empty action added a request.
    EXPECT_EQ(ui.Requests.size(), 1u);
    o4::TErrorReportRecorder recorder;
    // TErrorReportRecorder captures reports while it lives; the description argument is kept in
    // the record.
    o4::ReportDataError("E1108", "T.Map", "3 x 30000000 points", "Logged too.");
    ASSERT_EQ(recorder.Reports().size(), 1u);
    EXPECT_EQ(recorder.Reports()[0].Description, "3 x 30000000 points");
}

TEST(Dialogs, ADefaultButtonOtherThanTheFirstAnswersAnEmptyScript) {
    TScriptedUi ui;
    // The default named in the fourth argument answers an empty queue and is recorded.
    EXPECT_EQ(MessageDlg("Write over it?", TMsgDlgType::mtConfirmation, mbYes | mbNo, mbNo), mrNo);
    EXPECT_EQ(MessageDlg("Save?", TMsgDlgType::mtConfirmation, mbYes | mbNo), mrYes);
    // A default that is not one of the buttons falls back to the first.
    EXPECT_EQ(MessageDlg("Go on?", TMsgDlgType::mtConfirmation, mbOK | mbCancel, mbNo), mrOk);
    ASSERT_EQ(ui.Requests.size(), 3u);
    EXPECT_EQ(ui.Requests[0].DefaultButton, mbNo);
    // A DefaultButton of 0 means none was named.
    EXPECT_EQ(ui.Requests[1].DefaultButton, 0u);
    // A named default that is not among the buttons is recorded as 0.
    EXPECT_EQ(ui.Requests[2].DefaultButton, 0u);
}
