#include "app/editors/terrainlayerdlg.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

namespace {
TTerrainTypeDlg* g_instance = nullptr;
}

TTerrainTypeDlg* TTerrainTypeDlg::Instance() { return g_instance; }

TTerrainTypeDlg::TTerrainTypeDlg(QWidget* parent)
    : QDialog(parent), m_registration(this, [](o4::TMessage&) {}) {
    setObjectName("TTerrainTypeDlg");
    setWindowTitle("Select Terrain Layer Type");
    setModal(true);
    auto* top = new QVBoxLayout(this);
    LabelHeading = new QLabel("Select the type of terrain information this new layer will contain...", this);
    QFont bold = LabelHeading->font();
    bold.setBold(true);
    LabelHeading->setFont(bold);
    top->addWidget(LabelHeading);
    auto* grid = new QGridLayout;
    top->addLayout(grid);
    int row = 0;
    auto add = [&](const char* name, const char* caption, const char* text) {
        auto* b = new QRadioButton(caption, this);
        b->setObjectName(name);
        auto* l = new QLabel(text, this);
        l->setWordWrap(true);
        grid->addWidget(b, row, 0);
        grid->addWidget(l, row, 1);
        ++row;
        return b;
    };
    BasicRadioButton = add("BasicRadioButton", "Surface", "Areas and lines with their own surface colours and properties.");
    EcologyRadioButton = add("EcologyRadioButton", "Ecology", "Plants placed by altitude, slope and aspect over the whole terrain.");
    ModelRadioButton = add("ModelRadioButton", "Model", "3D Studio models placed at points of the map.");
    VegetationRadioButton = add("VegetationRadioButton", "Vegetation", "Plants drawn inside areas or along lines of the map.");
    OverlayRadioButton = add("OverlayRadioButton", "Overlay", "A picture laid over the terrain.");
    PhotoRadioButton = add("PhotoRadioButton", "Photo", "Photographs linked to points of the map.");
    VideoRadioButton = add("VideoRadioButton", "Audio/Video", "Sound and video files linked to points of the map.");
    ChloroRadioButton = add("ChloroRadioButton", "Chloropleth", "A picture of coloured classes with a text for each class.");
    UrbanRadioButton = add("UrbanRadioButton", "Urban", "Urban buildings.");
    UrbanRadioButton->setVisible(false);
    UrbanRadioButton->setEnabled(false);
    grid->itemAtPosition(row - 1, 1)->widget()->setVisible(false);
    BasicRadioButton->setChecked(true);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    OKBtn = new QPushButton("OK", this);
    OKBtn->setObjectName("OKBtn");
    OKBtn->setDefault(true);
    CancelBtn = new QPushButton("Cancel", this);
    CancelBtn->setObjectName("CancelBtn");
    buttons->addWidget(OKBtn);
    buttons->addWidget(CancelBtn);
    top->addLayout(buttons);
    connect(OKBtn, &QPushButton::clicked, this, &QDialog::accept);
    connect(CancelBtn, &QPushButton::clicked, this, &QDialog::reject);
    g_instance = this;
}

TTerrainTypeDlg::~TTerrainTypeDlg() {
    if (g_instance == this) g_instance = nullptr;
}
