#pragma once
// The choice of the setting groups an SQLite project import reads.
#include "common/FormBase.h"

#include <QDialog>

class QCheckBox;
class QGroupBox;
class QPlainTextEdit;
class QPushButton;

class Tdlgo4ImportProject : public QDialog {
    Q_OBJECT
public:
    explicit Tdlgo4ImportProject(QWidget* parent = nullptr);
    ~Tdlgo4ImportProject() override;

    // The dialog created last and still alive (the one made at start-up).
    static Tdlgo4ImportProject* Instance();

    QPlainTextEdit* MemoNote;
    QGroupBox* GroupBoxGroups;
    QCheckBox* CheckBoxAtmosphere;
    QCheckBox* CheckBoxClouds;
    QCheckBox* CheckBoxGrid;
    QCheckBox* CheckBoxProject;
    QCheckBox* CheckBoxFractals;
    QCheckBox* CheckBoxTerrainLayers;
    QCheckBox* CheckBoxTerrainObjects;
    QCheckBox* CheckBoxVegetation;
    QCheckBox* CheckBoxWater;
    QPushButton* ButtonImport;
    QPushButton* ButtonCancel;

public slots:
    void CheckBoxTerrainObjectsClick();
    void ButtonImportClick();
    void ButtonCancelClick();

protected:
    virtual void WndProc(o4::TMessage&) {}

private:
    o4::TFormRegistration m_registration;
};
