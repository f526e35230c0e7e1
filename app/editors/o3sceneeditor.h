#pragma once
// What the atmosphere, cloud and water editors share: each edits the one row
// of its project table through one of the main window's data sources, shows
// the row afresh each time it is shown, stores a picked colour at once and
// posts the row on "Close". "Close" is the window's only way out, so Escape
// and the title bar's close button mean it too: no edit is dropped unasked.
#include "common/FormBase.h"

#include <QDialog>
#include <QPushButton>
#include <QString>

class QBoxLayout;
class QShowEvent;
class TFO4Main;

namespace o4 {
class THemisphereButton;
}
namespace o4db {
class TDataSet;
}

class TSceneEditor : public QDialog {
    Q_OBJECT
public:
    using TDataSource = o4db::TDataSet* TFO4Main::*;
    // Source names the main window's data source of the row, Settings what it
    // holds as a box names it ("the cloud settings"), Code the editor's error code.
    TSceneEditor(TDataSource source, QWidget* parent, QString settings, const char* code);
    ~TSceneEditor() override;

    QPushButton* ButtonClose = nullptr; // "Close"

public slots:
    void FormShow();
    virtual void RefreshControls() = 0;
    void ButtonCloseClick();

protected:
    // Makes "Close" where the form places it, so that it keeps its place in the Tab order.
    QPushButton* NewCloseButton();
    // A colour button Side pixels square over its caption, added to Row.
    o4::THemisphereButton* NewColorButton(QBoxLayout* row, const char* caption, int side);
    o4db::TDataSet* DataSet() const;
    // Binds the data-aware controls once the main window's data source exists.
    void BindControls();
    virtual void BindFields(o4db::TDataSet* dataSet) = 0;
    // Where the focus starts when the form is shown.
    virtual QWidget* FirstField() const = 0;
    // Column := Value on the row, put into edit state, when there is one; a
    // failure is reported with Code and Place.
    void SetColumn(const char* column, double value, const char* code, const char* place) noexcept;
    // SetColumn, then the row posted (also after a failure once the edit
    // started); a refused post says What could not be saved. A step of a run
    // of changes (a drag) that failed already only sets the column: the run's
    // one box says so, the value is posted with the row's next post.
    void StoreColumn(const char* column, double value, const char* code, const char* place,
                     const QString& what) noexcept;
    // The colour dialog at the button's colour; on OK the colour is stored and
    // posted. A change that fails stays in the row with its other edits, to be
    // posted again; it is reported with Code and Place and shown.
    void ColorClick(o4::THemisphereButton* button, const char* column, const char* code, const char* place);

    // "TClass.Method" of this editor, for its error reports.
    QByteArray Place(const char* method) const;
    void showEvent(QShowEvent* event) override;
    void reject() override;

private:
    TDataSource m_source;
    QString m_settings;
    const char* m_code;
    o4::TFormRegistration m_registration;
    bool m_bound = false;
};
