#pragma once
// Message boxes, file pickers, shell open and program start. Every call can be
// answered by a test handler instead of a modal window, so no test blocks.
#include <QString>
#include <QStringList>

#include "common/dglerror.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

class QWidget;

class QDialog;
class QFileDialog;

namespace o4ui {

enum class TMsgDlgType { mtWarning, mtError, mtInformation, mtConfirmation, mtCustom };

enum TMsgDlgBtn : unsigned {
    mbYes = 1u << 0,
    mbNo = 1u << 1,
    mbOK = 1u << 2,
    mbCancel = 1u << 3,
    mbAbort = 1u << 4,
    mbRetry = 1u << 5,
    mbIgnore = 1u << 6,
    mbAll = 1u << 7,
    mbNoToAll = 1u << 8,
    mbYesToAll = 1u << 9,
};
using TMsgDlgButtons = unsigned;
inline constexpr TMsgDlgButtons mbYesNo = mbYes | mbNo;
inline constexpr TMsgDlgButtons mbYesNoCancel = mbYes | mbNo | mbCancel;
inline constexpr TMsgDlgButtons mbOKCancel = mbOK | mbCancel;

enum TModalResult : int {
    mrNone = 0, mrOk = 1, mrCancel = 2, mrAbort = 3, mrRetry = 4, mrIgnore = 5,
    mrYes = 6, mrNo = 7, mrAll = 8, mrNoToAll = 9, mrYesToAll = 10,
};

// A box titled by its kind ("Warning", "Error", "Information", "Confirm"; the
// program's name for mtCustom); the first button is the default. Returns the
// pressed button's result; closing the box gives mrCancel.
int MessageDlg(const QString& text, TMsgDlgType type, TMsgDlgButtons buttons, QWidget* parent = nullptr);
// The same with DefaultButton (one of Buttons) as the default, for a question
// whose first answer must not be given by a stray Enter.
int MessageDlg(const QString& text, TMsgDlgType type, TMsgDlgButtons buttons, TMsgDlgBtn defaultButton,
               QWidget* parent = nullptr);
// A box with a caption of its own.
int MessageBox(const QString& text, const QString& caption, TMsgDlgType type, TMsgDlgButtons buttons,
               QWidget* parent = nullptr);
// A plain box with one OK button, titled by the program's name.
void ShowMessage(const QString& text, QWidget* parent = nullptr);
// For a window that names no default button: Return in a field presses none of
// Form's push buttons (Qt would make the first one in the Tab order the default);
// a button still answers Return and Space while it has the focus.
void NoDefaultButton(QWidget* form);
// Shows one of the program's own dialogs modally and returns its result
// (QDialog::Accepted / Rejected or a modal-result code set by the dialog).
// Under a test handler the dialog is not shown: the request carries its
// caption and its object name (as Text) and the answer's Result is returned.
int ExecDialog(QDialog& dialog);

struct TFileDialogOptions {
    QString Title{};
    QString Filter{};      // "Colors (*.ini)|*.ini|All files (*.*)|*.*"
    int FilterIndex = 1; // 1-based, as the filter pairs are counted
    QString DefaultExt{};  // "ini": added to a typed name without extension
    QString InitialDir{};
    QString FileName{};
    bool MustExist = true;        // open: the file must exist
    bool OverwritePrompt = false; // save: ask before replacing
};
// The chosen file's full path; empty when cancelled. ChosenFilter, when
// given, receives the 1-based index of the filter the user left chosen.
QString OpenFileDialog(const TFileDialogOptions& options, QWidget* parent = nullptr, int* chosenFilter = nullptr);
QString SaveFileDialog(const TFileDialogOptions& options, QWidget* parent = nullptr, int* chosenFilter = nullptr);
// The chosen folder with its closing '/'; empty when cancelled.
QString SelectDirectory(const QString& caption, const QString& startDir, QWidget* parent = nullptr);
// A colour as 0x00BBGGRR; nothing when cancelled.
std::optional<uint32_t> ColorDialog(uint32_t initial, QWidget* parent = nullptr);

// Opens an http or https address in the user's browser; other schemes are
// refused (false).
bool ShellOpenUrl(const QString& url);
// ShellOpenUrl for a button the user pressed: when no browser takes the page,
// a message says so (and names the address). False when it was not opened.
bool OpenWebPage(const QString& url, QWidget* parent = nullptr);
// Starts a program detached, arguments passed as they are (no shell).
// A new message in the user's mail program (mailto:), which shows it so the
// user confirms it before it goes.
bool ComposeMail(const QString& address, const QString& subject, const QString& body);
bool StartProgram(const QString& program, const QStringList& arguments = {},
                  const QString& workingDir = QString());

// Qt's filter text for a "Description|*.a;*.b|..." filter, as the dialog keeps it.
QStringList ConvertFilter(const QString& vclFilter);
// A "Description|*.a|..." filter on a file dialog, entry FilterIndex (1-based)
// chosen; and the 1-based index of the entry the dialog has chosen (0: none).
void SetFileDialogFilter(QFileDialog& dialog, const QString& vclFilter, int filterIndex);
int SelectedFilterIndex(const QFileDialog& dialog);
// The caption of a box of this kind.
QString MessageCaption(TMsgDlgType type);

// The hourglass while it lives.
class TBusyCursor {
public:
    TBusyCursor();
    ~TBusyCursor();
    TBusyCursor(const TBusyCursor&) = delete;
    TBusyCursor& operator=(const TBusyCursor&) = delete;
};

// One user action (a start-up, a load, a save): the data-loss reports raised
// while it runs (ReportDataError) are shown together in one box when the
// outermost action ends. Actions made inside another show nothing themselves.
class TUserAction {
public:
    explicit TUserAction(QWidget* parent = nullptr);
    ~TUserAction();
    TUserAction(const TUserAction&) = delete;
    TUserAction& operator=(const TUserAction&) = delete;
    // Shows what was gathered so far now (before a question that depends on it).
    void ShowNow();

private:
    o4::TDataErrorCollector m_collector;
    QWidget* m_parent;
};

// --- Test handler -----------------------------------------------------------
enum class TUiRequestKind { Message, OpenFile, SaveFile, Directory, Color, OpenUrl, StartProgram, Dialog, Print };

struct TUiRequest {
    TUiRequestKind Kind = TUiRequestKind::Message;
    QString Text{};            // message text, URL or program
    QString Caption{};         // box caption or dialog title
    TMsgDlgType Type = TMsgDlgType::mtCustom;
    TMsgDlgButtons Buttons = 0;
    TFileDialogOptions File{}; // file pickers
    QString StartDir{};        // directory picker, program's working folder
    uint32_t Color = 0;        // colour picker's initial colour
    QStringList Arguments{};   // program start
    TMsgDlgButtons DefaultButton = 0; // messages: the default button, 0 = the first
};

struct TUiAnswer {
    int Result = mrCancel;   // messages
    QString Path;            // pickers: empty means cancelled
    int FilterIndex = 0;     // pickers: the chosen filter, 0 = the one offered
    std::optional<uint32_t> Color;
    bool Accepted = true;    // URL and program start: whether it "worked"
};

using TUiTestHandler = std::function<TUiAnswer(const TUiRequest&)>;
// While set, every call goes to the handler and nothing is shown or started.
void SetTestHandler(TUiTestHandler handler);
bool HasTestHandler();
TUiTestHandler CurrentTestHandler();
// For runs nobody watches (tests, benchmarks): answers OK, cancels pickers,
// starts nothing and names each request on standard error.
TUiTestHandler UnattendedHandler();

// Installs itself as the handler for its lifetime (the previous one comes
// back afterwards): records every request and
// answers from its queue; an empty queue answers the box's default button
// (the first of its buttons unless it names another; OK for a plain box) and
// cancels pickers.
class TScriptedUi {
public:
    TScriptedUi();
    ~TScriptedUi();
    TScriptedUi(const TScriptedUi&) = delete;
    TScriptedUi& operator=(const TScriptedUi&) = delete;

    void Answer(int result);            // the next message box
    void AnswerPath(const QString& p, int filterIndex = 0); // the next picker (0: the filter offered)
    void AnswerColor(uint32_t c);       // the next colour picker
    void AnswerAccepted(bool accepted); // the next page or program start: whether it starts
    std::vector<TUiRequest> Requests;
    QStringList Texts() const;          // the texts of every request, in order
    QStringList Texts(TMsgDlgType type) const; // the texts of the message boxes of this kind

private:
    std::vector<TUiAnswer> m_queue;
    TUiTestHandler m_previous;
};

} // namespace o4ui
