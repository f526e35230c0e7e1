#pragma once
// The photo viewer of a file link: the picture fitted into its frame, the
// link's comment, Close, Print and Remove.
#include "app/startup/StartupForms.h"

#include <QImage>
#include <QWidget>

class QPrinter;
class QPushButton;
namespace o4 {
class TDBMemo;
}

// Shows one picture scaled to fit, keeping its proportions.
class TO4PictureView : public QWidget {
public:
    explicit TO4PictureView(QWidget* parent = nullptr);
    void SetPicture(const QImage& picture);
    const QImage& Picture() const { return m_picture; }
    // Where the picture lands inside Area.
    static QRect FitRect(QSize picture, const QRect& area);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QImage m_picture;
};

class TFO4ShowPhoto : public TO4PlainForm {
public:
    explicit TFO4ShowPhoto(QWidget* parent = nullptr);

    TO4PictureView* ImageEn;
    o4::TDBMemo* DBMemoComments;
    QPushButton* ButtonClose;
    QPushButton* ButtonPrint;
    QPushButton* ButtonRemove; // closes with mrYes; the caller confirms and deletes

    // False when the file cannot be read as a picture; the shown one stays.
    bool LoadPicture(const QString& fileName);
    // "Print this image?" and, on Yes, the picture on the default printer.
    void ButtonPrintClick();
    // The picture as one document on Printer, fitted into the page.
    bool PrintPicture(QPrinter& printer) const;
};
