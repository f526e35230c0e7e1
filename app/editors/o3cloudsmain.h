#pragma once
// Cloud editor: the project's cloud layer. Height and colours are posted at
// once; the other edits are posted on "Close".
#include "FormBase.h"
#include "Hemibtn.h"
#include "o3dbcontrols.h"

#include <QDialog>
#include <QPushButton>
#include <QSlider>

class TFo3Clouds : public QDialog {
    Q_OBJECT
public:
    explicit TFo3Clouds(QWidget* parent = nullptr);

    o4::TDBCheckBox* ESBDbCheckBoxDrawClouds;
    o4::TDBSpinEdit* ESBDbFloatSpinEditCover;
    o4::TDBSpinEdit* ESBDbFloatSpinEditDensity;
    o4::TDBSpinEdit* ESBDbFloatSpinEditSize;
    o4::TDBSpinEdit* ESBDbFloatSpinEditXOffset;
    o4::TDBSpinEdit* ESBDbFloatSpinEditYOffset;
    QSlider* HeightTrackBar;
    o4::THemisphereButton* CloudColor1Button;
    o4::THemisphereButton* CloudColor2Button;
    QPushButton* ButtonClose;

public slots:
    void FormShow();
    void RefreshControls();
    void HeightTrackBarChange();
    void CloudColor1ButtonClick();
    void CloudColor2ButtonClick();
    void ButtonCloseClick();

protected:
    void showEvent(QShowEvent* event) override;
    // Esc and the title bar leave without storing: the row's pending changes are dropped.
    void reject() override;

private:
    o4db::TDataSet* DataSet() const;
    void BindControls();
    void ColorClick(o4::THemisphereButton* button, const char* column, const char* code, const char* place);

    o4::TFormRegistration m_registration;
    bool m_bound = false;
    bool m_refreshing = false;
};
