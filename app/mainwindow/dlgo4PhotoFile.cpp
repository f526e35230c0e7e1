/*
 * Shows one photo of a file link and prints it. TO4PictureView holds the image and paints it
 * through FitRect, centred and scaled to keep its proportions. TFO4ShowPhoto loads a file into
 * that view and lays it out above the link's comment and the buttons. It prints through the same
 * FitRect against the printer's viewport, so screen and page place the picture alike. Close ends
 * with mrOk and Remove with mrYes.
 */
#include "app/mainwindow/dlgo4PhotoFile.h"

#include "app/mainwindow/dlgo4support.h"
#include "platform/ui/Dialogs.h"

#include <QGroupBox>
#include <QHBoxLayout>
#include <QImageReader>
#include <QPainter>
#include <QPrinter>
#include <QPrinterInfo>
#include <QPushButton>
#include <QVBoxLayout>

TO4PictureView::TO4PictureView(QWidget* parent) : QWidget(parent) {
    setObjectName("ImageEn");
    setMinimumSize(480, 360);
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, Qt::white);
    setPalette(pal);
}

void TO4PictureView::SetPicture(const QImage& picture) {
    m_picture = picture;
    update();
}

QRect TO4PictureView::FitRect(QSize picture, const QRect& area) {
    // If either size is empty the result is an empty QRect, so nothing is scaled against a zero
    // dimension.
    if (picture.isEmpty() || area.isEmpty()) return QRect();
    // Example: a 400x300 picture in a 600x300 area at (0,0) scales to 400x300 and is placed at x =
    // (600-400)/2 = 100, y = 0.
    const QSize size = picture.scaled(area.size(), Qt::KeepAspectRatio);
    return QRect(area.left() + (area.width() - size.width()) / 2, area.top() + (area.height() - size.height()) / 2,
                 size.width(), size.height());
}

void TO4PictureView::paintEvent(QPaintEvent*) {
    // Until a picture is set, only the white background from the constructor's palette fills the
    // widget.
    if (m_picture.isNull()) return;
    QPainter p(this);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    p.drawImage(FitRect(m_picture.size(), rect()), m_picture);
}

TFO4ShowPhoto::TFO4ShowPhoto(QWidget* parent)
    : TO4PlainForm("TFO4ShowPhoto", "Orovale IV", parent, "Loading photo display") {
    setWindowFlag(Qt::WindowStaysOnTopHint);
    ImageEn = new TO4PictureView(this);
    DBMemoComments = new o4::TDBMemo("strInfoText", this);
    DBMemoComments->setFixedHeight(80);
    // Made in the order they stand, which Tab follows.
    ButtonPrint = new QPushButton("Print", this);
    ButtonRemove = new QPushButton("Remove", this);
    ButtonClose = new QPushButton("Close", this);
    ButtonClose->setDefault(true);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(ButtonPrint);
    buttons->addWidget(ButtonRemove);
    buttons->addStretch();
    buttons->addWidget(ButtonClose);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(ImageEn, 1);
    layout->addWidget(DBMemoComments);
    layout->addLayout(buttons);
    connect(ButtonClose, &QPushButton::clicked, this, [this] { done(o4ui::mrOk); });
    connect(ButtonRemove, &QPushButton::clicked, this, [this] { done(o4ui::mrYes); });
    connect(ButtonPrint, &QPushButton::clicked, this, [this] { ButtonPrintClick(); });
}

bool TFO4ShowPhoto::LoadPicture(const QString& fileName) {
    QImageReader reader(fileName);
    // Applies the orientation stored in the image file, so rotated photos are shown upright.
    reader.setAutoTransform(true);
    const QImage picture = reader.read();
    if (picture.isNull()) return false;
    ImageEn->SetPicture(picture);
    return true;
}

void TFO4ShowPhoto::ButtonPrintClick() {
    if (o4ui::MessageDlg("Print this image?", o4ui::TMsgDlgType::mtConfirmation, o4ui::mbYesNo, this) != o4ui::mrYes)
        return;
    // Checked before a QPrinter is made, so a system without a default printer gets the E0145
    // message instead of a failed print.
    if (QPrinterInfo::defaultPrinter().isNull()) {
        o4ui::MessageDlg("E0145 No printer is available", o4ui::TMsgDlgType::mtError, o4ui::mbOK, this);
        return;
    }
    // HighResolution gives the painter a viewport in printer device pixels, which FitRect then
    // fills.
    QPrinter printer(QPrinter::HighResolution);
    if (!PrintPicture(printer))
        o4ui::MessageDlg("E0146 The picture could not be printed", o4ui::TMsgDlgType::mtError, o4ui::mbOK, this);
}

bool TFO4ShowPhoto::PrintPicture(QPrinter& printer) const {
    const QImage& picture = ImageEn->Picture();
    // An empty view counts as a failure, which ButtonPrintClick reports as E0146.
    if (picture.isNull()) return false;
    printer.setDocName(windowTitle());
    QPainter p;
    if (!p.begin(&printer)) return false;
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    p.drawImage(TO4PictureView::FitRect(picture.size(), p.viewport()), picture);
    // end() finishes the print job, and its result becomes the method's result.
    return p.end();
}
