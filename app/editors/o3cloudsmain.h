#pragma once
// Cloud editor: the project's cloud layer. Height and colours are posted at
// once; the other edits are posted on "Close".
#include "app/editors/o3dbcontrols.h"
#include "app/editors/o3sceneeditor.h"
#include "common/Hemibtn.h"

#include <QSlider>

class TFo3Clouds : public TSceneEditor {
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

public slots:
    void RefreshControls() override;
    void HeightTrackBarChange();
    void CloudColor1ButtonClick();
    void CloudColor2ButtonClick();

protected:
    void BindFields(o4db::TDataSet* ds) override;
    QWidget* FirstField() const override { return ESBDbCheckBoxDrawClouds; }

private:
    bool m_refreshing = false;
};
