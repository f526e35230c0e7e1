#pragma once
// The MIF import dialog: reads a MIF vector file and its MID attribute file
// and adds their regions, lines and polylines, or their points, to one
// terrain layer of the open project through the host's callbacks only.
// The dialog in mifplugdlg.cpp, the import in MifImport.cpp, the exports in
// MifExports.cpp; the grammar in MifGrammar, the text in MifText.
#include "heightfield/plugins/o2sdkdef.h"
#include "plugin/mifplug/MifGrammar.h"

#include <QDialog>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <memory>
#include <vector>

class QCheckBox;
class QComboBox;
class QDoubleSpinBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace o4::mifplug {

class TFMifplug : public QDialog {
    Q_OBJECT
public:
    // Table: the plugin's copy of the host's callbacks; Params as the host gave them.
    TFMifplug(const TPluginCallbacks& table, const TPluginParameters& params, QWidget* parent = nullptr);
    ~TFMifplug() override;

    // Landscape labels, tolerance and the layer list from the host.
    void FillFromHost();

    // False when the file was refused or could not be read (the refusal is shown).
    bool ParseMIFFile();
    void ImportMIF(const QString& baseName);
    void ScanDataBounds(TMifLines& mif);
    void ReadBoundsClause(const QString& text);
    QStringList ReadColumnNames(TMifLines& mif, const QString& text);
    void ImportPoint(const QString& line);
    void ImportLine(const QString& line);
    void ImportRegion(TMifLines& mif, const QString& line);
    void ImportPolyline(TMifLines& mif, const QString& line);
    bool MatchesSelection(const QString& record) const;
    void BumpTally();

    // The chosen layer's id (the list holds the layers the host counts).
    int32_t ChosenLayerID() const;
    const std::vector<int32_t>& LayerIDs() const { return m_layerIDs; }

    QLineEdit* MIFSourceEdit;
    QPushButton* SHPFileButton;
    QDoubleSpinBox* MIFminX;
    QDoubleSpinBox* MIFminY;
    QDoubleSpinBox* MIFmaxX;
    QDoubleSpinBox* MIFmaxY;
    QCheckBox* UseBoundsCheck;
    QLabel* TallyLabel;
    QComboBox* TerrainCombo;
    QLabel* LandscapeMinX;
    QLabel* LandscapeMaxX;
    QLabel* LandscapeMinY;
    QLabel* LandscapeMaxY;
    QComboBox* SelectColCombo;
    QComboBox* SelectValueCombo;
    QComboBox* ObjectTypeComboBox;
    QDoubleSpinBox* ESBPosFloatEditTolerance;
    QLineEdit* ImportCountEdit;
    QPushButton* ImportButton;
    QPushButton* ExitButton;

public slots:
    void SHPFileButtonClick();
    void ImportButtonClick();
    void SelectColComboChange();

private:
    // Thins and hands over a section's vertices as one region (0) or line (1).
    void AddVertices(const TMifSection& section, int kind);
    QString MidFileName() const;
    void StopImport(const QString& fileName, const QString& object, int64_t line, const QString& cause);

    TPluginCallbacks m_table;
    TPluginParameters m_params;
    TTerrainLayerInfo m_layer{};
    std::vector<int32_t> m_layerIDs;
    double m_tolerance2 = 0;
    int64_t m_tally = 0;
    QString m_charset; // the chosen MIF's Charset clause
};

// The plugin's error box.
void ErrorBox(const QString& text);
// Retains the first and last vertex and each one between that lies farther
// than the tolerance (squared) from the last retained one.
std::vector<TPluginVertex> ThinVertices(const std::vector<TPluginVertex>& v, double tolerance2);

// The plugin's exports.
void DescribePlugin(char* name, int32_t* version);
const TPluginCallbacks* InitPlugin(const TPluginCallbacks* table);
int32_t RunPlugin();

} // namespace o4::mifplug
