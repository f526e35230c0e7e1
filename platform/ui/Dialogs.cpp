#include "platform/ui/Dialogs.h"

#include <QDialog>

#include "common/Colors.h"

#include <QApplication>
#include <QColorDialog>
#include <QDesktopServices>
#include <QFileDialog>
#include <QMessageBox>
#include <QProcess>
#include <QPushButton>
#include <QUrlQuery>
#include <QRegularExpression>
#include <QUrl>

#include <cstdio>

namespace o4ui {

namespace {
TUiTestHandler& Handler() {
    static TUiTestHandler handler;
    return handler;
}

QString AppTitle() {
    QString t = QGuiApplication::applicationDisplayName();
    return t.isEmpty() ? QStringLiteral("Orovale IV") : t;
}

QWidget* ParentOr(QWidget* parent) { return parent ? parent : QApplication::activeWindow(); }

QString WithClosingSlash(QString dir) {
    if (!dir.isEmpty() && !dir.endsWith(QLatin1Char('/'))) dir += QLatin1Char('/');
    return dir;
}

// The box's buttons in their fixed order, with Qt's button and the result.
struct TButtonMap {
    TMsgDlgBtn Btn;
    QMessageBox::StandardButton Qt;
    TModalResult Result;
};
constexpr TButtonMap ButtonOrder[] = {
    {mbYes, QMessageBox::Yes, mrYes},          {mbNo, QMessageBox::No, mrNo},
    {mbOK, QMessageBox::Ok, mrOk},             {mbCancel, QMessageBox::Cancel, mrCancel},
    {mbAbort, QMessageBox::Abort, mrAbort},    {mbRetry, QMessageBox::Retry, mrRetry},
    {mbIgnore, QMessageBox::Ignore, mrIgnore}, {mbAll, QMessageBox::NoButton, mrAll},
    {mbNoToAll, QMessageBox::NoToAll, mrNoToAll}, {mbYesToAll, QMessageBox::YesToAll, mrYesToAll},
};

TUiAnswer Ask(const TUiRequest& r) { return Handler()(r); }

// DefaultButton 0: the first of the box's buttons.
int ShowBox(const QString& text, const QString& caption, TMsgDlgType type, TMsgDlgButtons buttons,
            QWidget* parent, TMsgDlgButtons defaultButton = 0) {
    if (buttons == 0) buttons = mbOK;
    if (!(buttons & defaultButton)) defaultButton = 0;
    if (Handler()) {
        return Ask({.Kind = TUiRequestKind::Message, .Text = text, .Caption = caption, .Type = type,
                    .Buttons = buttons, .DefaultButton = defaultButton})
            .Result;
    }
    QMessageBox box(ParentOr(parent));
    box.setWindowTitle(caption);
    // Texts may carry what others wrote (a setting of the database, a file name).
    box.setTextFormat(Qt::PlainText);
    box.setText(text);
    switch (type) {
    case TMsgDlgType::mtWarning: box.setIcon(QMessageBox::Warning); break;
    case TMsgDlgType::mtError: box.setIcon(QMessageBox::Critical); break;
    case TMsgDlgType::mtInformation: box.setIcon(QMessageBox::Information); break;
    case TMsgDlgType::mtConfirmation: box.setIcon(QMessageBox::Question); break;
    case TMsgDlgType::mtCustom: box.setIcon(QMessageBox::NoIcon); break;
    }
    std::vector<std::pair<QAbstractButton*, TModalResult>> made;
    for (const TButtonMap& m : ButtonOrder) {
        if (!(buttons & m.Btn)) continue;
        QAbstractButton* b = m.Qt == QMessageBox::NoButton
                                 ? box.addButton(QObject::tr("&All"), QMessageBox::YesRole)
                                 : box.addButton(m.Qt);
        made.emplace_back(b, m.Result);
        if (defaultButton ? m.Btn == defaultButton : made.size() == 1)
            if (auto* pb = qobject_cast<QPushButton*>(b)) box.setDefaultButton(pb);
        if (m.Result == mrCancel) box.setEscapeButton(b);
    }
    box.exec();
    for (auto& [b, result] : made)
        if (box.clickedButton() == b) return result;
    return mrCancel;
}

QString RunFileDialog(const TFileDialogOptions& o, bool save, QWidget* parent, int* chosenFilter) {
    if (chosenFilter) *chosenFilter = o.FilterIndex;
    if (Handler()) {
        const TUiAnswer a =
            Ask({.Kind = save ? TUiRequestKind::SaveFile : TUiRequestKind::OpenFile, .Caption = o.Title, .File = o});
        if (chosenFilter && a.FilterIndex > 0) *chosenFilter = a.FilterIndex;
        return a.Path;
    }
    QFileDialog dlg(ParentOr(parent), o.Title, o.InitialDir);
    dlg.setAcceptMode(save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    dlg.setFileMode(save || !o.MustExist ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
    if (save && !o.OverwritePrompt) dlg.setOption(QFileDialog::DontConfirmOverwrite);
    SetFileDialogFilter(dlg, o.Filter, o.FilterIndex);
    if (!o.DefaultExt.isEmpty()) dlg.setDefaultSuffix(o.DefaultExt);
    if (!o.FileName.isEmpty()) dlg.selectFile(o.FileName);
    if (dlg.exec() != QDialog::Accepted || dlg.selectedFiles().isEmpty()) return QString();
    if (chosenFilter) {
        const int at = SelectedFilterIndex(dlg);
        if (at > 0) *chosenFilter = at;
    }
    return dlg.selectedFiles().first();
}
} // namespace

QString MessageCaption(TMsgDlgType type) {
    switch (type) {
    case TMsgDlgType::mtWarning: return QStringLiteral("Warning");
    case TMsgDlgType::mtError: return QStringLiteral("Error");
    case TMsgDlgType::mtInformation: return QStringLiteral("Information");
    case TMsgDlgType::mtConfirmation: return QStringLiteral("Confirm");
    case TMsgDlgType::mtCustom: break;
    }
    return AppTitle();
}

int ExecDialog(QDialog& dialog) {
    if (HasTestHandler())
        return Ask({.Kind = TUiRequestKind::Dialog, .Text = dialog.objectName(), .Caption = dialog.windowTitle()}).Result;
    return dialog.exec();
}

int MessageDlg(const QString& text, TMsgDlgType type, TMsgDlgButtons buttons, QWidget* parent) {
    return ShowBox(text, MessageCaption(type), type, buttons, parent);
}

int MessageDlg(const QString& text, TMsgDlgType type, TMsgDlgButtons buttons, TMsgDlgBtn defaultButton,
               QWidget* parent) {
    return ShowBox(text, MessageCaption(type), type, buttons, parent, defaultButton);
}

int MessageBox(const QString& text, const QString& caption, TMsgDlgType type, TMsgDlgButtons buttons,
               QWidget* parent) {
    return ShowBox(text, caption, type, buttons, parent);
}

void ShowMessage(const QString& text, QWidget* parent) {
    ShowBox(text, AppTitle(), TMsgDlgType::mtCustom, mbOK, parent);
}

TUserAction::TUserAction(QWidget* parent) : m_parent(parent) {}

TUserAction::~TUserAction() {
    try {
        ShowNow();
    } catch (...) {
        // An action's end must not raise.
    }
}

void TUserAction::ShowNow() {
    if (!m_collector.Outermost()) return;
    const QStringList texts = m_collector.Take();
    if (!texts.isEmpty()) MessageDlg(texts.join(QStringLiteral("\n\n")), TMsgDlgType::mtError, mbOK, m_parent);
}

void SetFileDialogFilter(QFileDialog& dialog, const QString& vclFilter, int filterIndex) {
    const QStringList filters = ConvertFilter(vclFilter);
    if (filters.isEmpty()) return;
    dialog.setNameFilters(filters);
    if (filterIndex >= 1 && filterIndex <= filters.size()) dialog.selectNameFilter(filters[filterIndex - 1]);
}

int SelectedFilterIndex(const QFileDialog& dialog) {
    return int(dialog.nameFilters().indexOf(dialog.selectedNameFilter())) + 1;
}

QStringList ConvertFilter(const QString& vclFilter) {
    QStringList out;
    const QStringList parts = vclFilter.split(QLatin1Char('|'));
    for (int k = 0; k + 1 < parts.size(); k += 2) {
        // The dialog keeps its entries with runs of blanks made one, so they are made so here.
        QString desc = parts[k].simplified();
        const QString patterns = parts[k + 1].split(QLatin1Char(';'), Qt::SkipEmptyParts).join(QLatin1Char(' '));
        // A description that names its patterns already loses them, so they show once.
        desc.remove(QRegularExpression(QStringLiteral("\\s*\\([^()]*\\)$")));
        out << desc + QStringLiteral(" (") + patterns + QLatin1Char(')');
    }
    return out;
}

QString OpenFileDialog(const TFileDialogOptions& options, QWidget* parent, int* chosenFilter) {
    return RunFileDialog(options, false, parent, chosenFilter);
}

QString SaveFileDialog(const TFileDialogOptions& options, QWidget* parent, int* chosenFilter) {
    return RunFileDialog(options, true, parent, chosenFilter);
}

QString SelectDirectory(const QString& caption, const QString& startDir, QWidget* parent) {
    if (Handler()) {
        return WithClosingSlash(Ask({.Kind = TUiRequestKind::Directory, .Caption = caption, .StartDir = startDir}).Path);
    }
    return WithClosingSlash(QFileDialog::getExistingDirectory(ParentOr(parent), caption, startDir));
}

std::optional<uint32_t> ColorDialog(uint32_t initial, QWidget* parent) {
    if (Handler()) {
        return Ask({.Kind = TUiRequestKind::Color, .Color = initial}).Color;
    }
    QColor c = QColorDialog::getColor(o4::ColorToQColor(initial), ParentOr(parent));
    if (!c.isValid()) return std::nullopt;
    return o4::QColorToColor(c);
}

bool ShellOpenUrl(const QString& url) {
    const QUrl u(url.trimmed(), QUrl::StrictMode);
    const QString scheme = u.scheme().toLower();
    if (!u.isValid() || (scheme != QLatin1String("http") && scheme != QLatin1String("https")) || u.host().isEmpty())
        return false;
    if (Handler()) {
        return Ask({.Kind = TUiRequestKind::OpenUrl, .Text = u.toString()}).Accepted;
    }
    return QDesktopServices::openUrl(u);
}

bool OpenWebPage(const QString& url, QWidget* parent) {
    if (ShellOpenUrl(url)) return true;
    MessageDlg(QStringLiteral("No web browser could be started to show %1. Open that address in your browser.").arg(url),
               TMsgDlgType::mtWarning, mbOK, parent);
    return false;
}

bool ComposeMail(const QString& address, const QString& subject, const QString& body) {
    // Each part percent-encoded as a whole, so '%', '&', '#' and line breaks in
    // the text reach the mail program as they are.
    const QByteArray encoded = "mailto:" + QUrl::toPercentEncoding(address, "@") + "?subject=" +
                               QUrl::toPercentEncoding(subject) + "&body=" + QUrl::toPercentEncoding(body);
    const QUrl u = QUrl::fromEncoded(encoded, QUrl::StrictMode);
    if (Handler()) return Ask({.Kind = TUiRequestKind::OpenUrl, .Text = u.toString(QUrl::FullyEncoded)}).Accepted;
    return QDesktopServices::openUrl(u);
}

bool StartProgram(const QString& program, const QStringList& arguments, const QString& workingDir) {
    if (program.isEmpty()) return false;
    if (Handler()) {
        return Ask({.Kind = TUiRequestKind::StartProgram, .Text = program, .StartDir = workingDir,
                    .Arguments = arguments})
            .Accepted;
    }
    return QProcess::startDetached(program, arguments, workingDir);
}

TBusyCursor::TBusyCursor() {
    if (qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        QGuiApplication::setOverrideCursor(Qt::WaitCursor);
}

TBusyCursor::~TBusyCursor() {
    if (qobject_cast<QGuiApplication*>(QCoreApplication::instance())) QGuiApplication::restoreOverrideCursor();
}

void SetTestHandler(TUiTestHandler handler) { Handler() = std::move(handler); }
bool HasTestHandler() { return static_cast<bool>(Handler()); }
TUiTestHandler CurrentTestHandler() { return Handler(); }

TUiTestHandler UnattendedHandler() {
    return [](const TUiRequest& r) {
        std::fprintf(stderr, "unscripted dialog: %s\n", qPrintable(r.Text));
        TUiAnswer a;
        a.Result = mrOk;
        a.Accepted = false;
        return a;
    };
}

TScriptedUi::TScriptedUi() : m_previous(CurrentTestHandler()) {
    SetTestHandler([this](const TUiRequest& r) {
        Requests.push_back(r);
        if (!m_queue.empty()) {
            TUiAnswer a = m_queue.front();
            m_queue.erase(m_queue.begin());
            return a;
        }
        TUiAnswer a;
        for (const TButtonMap& m : ButtonOrder)
            if (r.DefaultButton ? m.Btn == r.DefaultButton : (r.Buttons & m.Btn) != 0) {
                a.Result = m.Result;
                break;
            }
        return a;
    });
}

TScriptedUi::~TScriptedUi() { SetTestHandler(m_previous); }

void TScriptedUi::Answer(int result) {
    TUiAnswer a;
    a.Result = result;
    m_queue.push_back(a);
}

void TScriptedUi::AnswerPath(const QString& p, int filterIndex) {
    TUiAnswer a;
    a.Path = p;
    a.FilterIndex = filterIndex;
    m_queue.push_back(a);
}

void TScriptedUi::AnswerColor(uint32_t c) {
    TUiAnswer a;
    a.Color = c;
    m_queue.push_back(a);
}

void TScriptedUi::AnswerAccepted(bool accepted) {
    TUiAnswer a;
    a.Accepted = accepted;
    m_queue.push_back(a);
}

QStringList TScriptedUi::Texts() const {
    QStringList t;
    for (const TUiRequest& r : Requests) t << r.Text;
    return t;
}

QStringList TScriptedUi::Texts(TMsgDlgType type) const {
    QStringList t;
    for (const TUiRequest& r : Requests)
        if (r.Kind == TUiRequestKind::Message && r.Type == type) t << r.Text;
    return t;
}

void NoDefaultButton(QWidget* form) {
    for (QPushButton* b : form->findChildren<QPushButton*>()) {
        b->setAutoDefault(false);
        b->setDefault(false);
    }
}

} // namespace o4ui
