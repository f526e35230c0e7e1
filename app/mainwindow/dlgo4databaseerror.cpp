/*
 * Builds the start-up database error dialog: a title, an apology, an optional reason line and a
 * read-only box of advice, with OK to accept and Help to open the help page. MessageLines composes
 * the advice from the configured engine. The embedded engine gets folder advice; PostgreSQL gets
 * the server location and, depending on whether that server is local, advice about the o4server
 * launcher. SetReason can be called after construction to show the database's own message.
 */
#include "app/mainwindow/dlgo4databaseerror.h"

#include "common/AppSettings.h"
#include "common/StrStuff.h"
#include "platform/db/DbServer.h"
#include "platform/db/DbSession.h"
#include "platform/ui/Dialogs.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

TdlgDatabaseError::TdlgDatabaseError(QWidget* parent) : QDialog(parent) {
    setObjectName("TdlgDatabaseError");
    setWindowTitle("Database Error");
    auto* layout = new QVBoxLayout(this);
    LabelTitle = new QLabel("OrovaleIV Database Error", this);
    LabelTitle->setStyleSheet("background: #FF00FF; color: white; font-weight: bold; padding: 8px;");
    LabelSorry = new QLabel(
        "OrovaleIV has encountered an error and must close. We are very sorry for the inconvenience.", this);
    LabelSorry->setStyleSheet("font-weight: bold;");
    LabelSorry->setWordWrap(true);
    LabelReason = new QLabel(this);
    LabelReason->setObjectName("LabelReason");
    LabelReason->setWordWrap(true);
    LabelReason->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    // Plain text, so a reason containing angle brackets or markup is shown literally.
    LabelReason->setTextFormat(Qt::PlainText);
    // Hidden until SetReason receives a non-blank reason.
    LabelReason->hide();
    MemoText = new QPlainTextEdit(this);
    MemoText->setReadOnly(true);
    // The lines are broken for a fixed width; the box wraps them itself.
    MemoText->setPlainText(o4::JoinParagraphs(MessageLines()));
    // The minimum size keeps several lines of advice readable without scrolling.
    MemoText->setMinimumSize(560, 150);
    ButtonOK = new QPushButton("OK", this);
    ButtonOK->setDefault(true);
    ButtonHelp = new QPushButton("Help", this);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(ButtonOK);
    buttons->addWidget(ButtonHelp);
    layout->addWidget(LabelTitle);
    layout->addWidget(LabelSorry);
    layout->addWidget(LabelReason);
    layout->addWidget(MemoText);
    layout->addLayout(buttons);
    connect(ButtonOK, &QPushButton::clicked, this, &QDialog::accept);
    connect(ButtonHelp, &QPushButton::clicked, this, &TdlgDatabaseError::ButtonHelpClick);
}

void TdlgDatabaseError::SetReason(const QString& reason) {
    LabelReason->setText("The database reports: " + reason.trimmed());
    // A blank or whitespace-only reason hides the label, although its text is still set.
    LabelReason->setVisible(!reason.trimmed().isEmpty());
}

QStringList TdlgDatabaseError::MessageLines() {
    // The last paragraph names what this system has in place of a database
    // server and its tray icon.
    QStringList lines = {"OrovaleIV was unable to locate the system database.  This should have been loaded when the ",
                         "program started.",
                         "",
                         "You can find further details about this error on our website.  Click the Help button to proceed.",
                         ""};
    // The early return keeps the embedded engine's advice free of any server lookup.
    if (o4db::ConfiguredEngine() == o4db::TEngineKind::Embedded) {
        lines << "OrovaleIV keeps its projects in the database folder named by the alias Orovale2 in the file "
              << "\"aliases.ini\" beside the program.  Making sure that folder exists and can be written, and "
              << "relaunching OrovaleIV may solve your problem.";
        return lines;
    }
    QString location, folder;
    bool local = true;
    // Any lookup failure puts the exception text into both location and folder, so the dialog
    // still shows and names the problem instead of throwing. In that case local stays true, so the
    // launcher advice is chosen.
    try {
        location = o4db::engine::ServerLocation(o4db::DefaultAlias);
        folder = o4db::ClusterFolder(o4db::DefaultAlias);
        local = o4db::ServerIsLocal(o4db::ServerSettings(), o4db::DefaultAlias);
    } catch (const std::exception& e) {
        location = folder = QString::fromUtf8(e.what());
    }
    lines << "OrovaleIV keeps its projects on the PostgreSQL database server at " + location + ".";
    // The launcher starts only the cluster of this program folder.
    if (local)
        lines << "The launcher o4server starts that server from the folder " + folder + " when it is not running."
              << "Making sure the server runs (start OrovaleIV with o4server), that the settings Database/Host, ";
    else
        lines << "That server is not the cluster of this program's folder, so o4server does not start it."
              << "Making sure the server runs there, that the settings Database/Host, ";
    // Both branches end mid-sentence on "Database/Host, ", and this shared tail completes that
    // sentence.
    lines << "Database/Port, Database/Name and Database/User name it, and that a password the server asks for "
          << "is in your PostgreSQL password file (~/.pgpass), and relaunching OrovaleIV may solve your problem.";
    return lines;
}

// Opens the page from HelpPageUrl; the dialog stays open.
void TdlgDatabaseError::ButtonHelpClick() { o4ui::OpenWebPage(o4::HelpPageUrl(), this); }
