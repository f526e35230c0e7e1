/*
 * Builds a fixed-size modal dialog in code: a coloured title band, a bold headline, a read-only
 * memo filled from MemoLines and a row with Help and Continue buttons. Continue closes the dialog
 * through accept; Help passes the address from HelpPageUrl to OpenWebPage. The dialog is centred
 * on the primary screen when one exists.
 */
#include "view3d/gl/dlgerrorshader.h"

#include "common/AppSettings.h"

#include "common/StrStuff.h"
#include "platform/ui/Dialogs.h"

#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>

namespace o4 {

TExceptionDialogShader::TExceptionDialogShader(QWidget* AOwner) : QDialog(AOwner) {
    setObjectName(QStringLiteral("ExceptionDialogShader"));
    setWindowTitle(QStringLiteral("Shader Loading Error"));
    setModal(true);
    // Sized here, before the move at the end, so rect() already gives the final size for centring.
    setFixedSize(497, 325);

    auto* layout = new QVBoxLayout(this);
    // No side or top margin lets the title band reach the dialog's edges; the 8 pixels at the
    // bottom sit under the buttons.
    layout->setContentsMargins(0, 0, 0, 8);

    auto* band = new QLabel(QStringLiteral("Error loading OpenGL Shaders"), this);
    band->setObjectName(QStringLiteral("TitleBand"));
    band->setAutoFillBackground(true);
    QPalette bandPalette = band->palette();
    bandPalette.setColor(QPalette::Window, QColor(255, 0, 255));
    bandPalette.setColor(QPalette::WindowText, Qt::white);
    band->setPalette(bandPalette);
    QFont bold = band->font();
    bold.setBold(true);
    band->setFont(bold);
    band->setMinimumHeight(40);
    band->setContentsMargins(12, 0, 12, 0);
    layout->addWidget(band);

    auto* body = new QVBoxLayout;
    body->setContentsMargins(12, 4, 12, 0);
    auto* headline = new QLabel(
        QStringLiteral("OrovaleIV was unable to load OpenGL Shaders.  You should correct this error if possible."), this);
    headline->setObjectName(QStringLiteral("Headline"));
    headline->setFont(bold);
    headline->setWordWrap(true);
    body->addWidget(headline);

    Memo = new QPlainTextEdit(this);
    Memo->setObjectName(QStringLiteral("Memo"));
    Memo->setReadOnly(true);
    Memo->setFrameShape(QFrame::NoFrame);
    Memo->setPlainText(o4::JoinParagraphs(MemoLines())); // wrapped at the box's width
    // Stretch factor 1 gives the memo all the height the headline and buttons leave.
    body->addWidget(Memo, 1);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    HelpButton = new QPushButton(QStringLiteral("Help"), this);
    ContinueButton = new QPushButton(QStringLiteral("&Continue"), this);
    // As default button, Continue is pressed by Enter.
    ContinueButton->setDefault(true);
    buttons->addWidget(HelpButton);
    buttons->addWidget(ContinueButton);
    body->addLayout(buttons);
    layout->addLayout(body, 1);

    connect(ContinueButton, &QPushButton::clicked, this, &QDialog::accept);
    connect(HelpButton, &QPushButton::clicked, this, [this] { HelpClick(); });

    // Places the dialog's centre on the centre of the primary screen's available area; without a
    // screen the position stays as Qt chooses it.
    if (QScreen* screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());
}

QStringList TExceptionDialogShader::MemoLines() {
    // Three empty entries split the lines into four groups, the paragraphs handed to
    // JoinParagraphs.
    return {
        QStringLiteral("OrovaleIV was unable to load the OpenGL Shaders.  Shaders are small programs that run on you "),
        QStringLiteral("graphics card, OrovaleIV uses these for rendering atmospheric and related effects,"),
        QString(),
        QStringLiteral("This error can usually be corrected by downloading the latest drivers for your graphics card.  If that "),
        QStringLiteral("does not correct the problem then it is likely that you graphics card does not support OpenGL shader "),
        QStringLiteral("technology."),
        QString(),
        QStringLiteral("You may continue to use OrovaleIV, but the quality of the photorealistic renderer will be significantly "),
        QStringLiteral("reduced."),
        QString(),
        QStringLiteral("For further help please visit the help section of our web site."),
    };
}

// Static, so the address can be got without building the dialog; it forwards to the shared
// HelpPageUrl.
QString TExceptionDialogShader::HelpPageUrl() { return o4::HelpPageUrl(); }

// Opens the help page, with the dialog passed along to OpenWebPage.
void TExceptionDialogShader::HelpClick() { o4ui::OpenWebPage(HelpPageUrl(), this); }

} // namespace o4
