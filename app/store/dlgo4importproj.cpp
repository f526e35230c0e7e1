/*
 * Builds the Import Project dialog: a read-only note, a group box of nine check boxes, and Import
 * and Cancel buttons that end the dialog with mrOk or mrCancel. Its message registration routes
 * messages to WndProc for as long as the dialog lives. A file-scope pointer makes the most
 * recently constructed dialog reachable through Instance. Ticking the objects box also ticks
 * vegetation and terrain layers.
 */
#include "app/store/dlgo4importproj.h"

#include "platform/ui/Dialogs.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>

namespace {
// Set by each construction, so the last dialog built is the one Instance returns.
Tdlgo4ImportProject* g_import = nullptr;
}

Tdlgo4ImportProject* Tdlgo4ImportProject::Instance() { return g_import; }

Tdlgo4ImportProject::Tdlgo4ImportProject(QWidget* parent)
    : QDialog(parent), m_registration(this, [this](o4::TMessage& m) { WndProc(m); }) {
    g_import = this;
    setObjectName("Tdlgo4ImportProject");
    setWindowTitle("Import Project");

    auto* v = new QVBoxLayout(this);
    MemoNote = new QPlainTextEdit(this);
    MemoNote->setReadOnly(true);
    MemoNote->setAccessibleName("About this import");
    // One paragraph per sentence group: the note wraps at its own width.
    MemoNote->setPlainText(QStringList{"The data will be imported into the current project "
                                       "and existing values will be overwritten.  ",
                                       "", "Select which groups of settings you would like to import."}
                               .join('\n'));
    // Six text lines plus both frame edges and a small margin, enough for the note's three
    // paragraphs.
    MemoNote->setFixedHeight(MemoNote->fontMetrics().lineSpacing() * 6 + 2 * MemoNote->frameWidth() + 8);
    v->addWidget(MemoNote);

    GroupBoxGroups = new QGroupBox(this);
    auto* g = new QVBoxLayout(GroupBoxGroups);
    // Each box's object name matches its member name.
    auto box = [this, g](const char* name, const char* caption) {
        auto* c = new QCheckBox(QString::fromLatin1(caption), GroupBoxGroups);
        c->setObjectName(QString::fromLatin1(name));
        g->addWidget(c);
        return c;
    };
    CheckBoxAtmosphere = box("CheckBoxAtmosphere", "Atmosphere");
    CheckBoxClouds = box("CheckBoxClouds", "Clouds");
    CheckBoxGrid = box("CheckBoxGrid", "Grid");
    CheckBoxProject = box("CheckBoxProject", "Project Settings");
    CheckBoxFractals = box("CheckBoxFractals", "Fractals");
    CheckBoxTerrainLayers = box("CheckBoxTerrainLayers", "Terrain Layers");
    CheckBoxTerrainObjects = box("CheckBoxTerrainObjects", "Terrain Layer objects");
    CheckBoxVegetation = box("CheckBoxVegetation", "Vegetation");
    CheckBoxWater = box("CheckBoxWater", "Water");
    // Stretch factor 1 gives the group box any extra height.
    v->addWidget(GroupBoxGroups, 1);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    ButtonImport = new QPushButton("Import", this);
    ButtonCancel = new QPushButton("Cancel", this);
    ButtonImport->setAutoDefault(false);
    // Enter cancels rather than importing, since an import overwrites existing values.
    ButtonCancel->setDefault(true);
    buttons->addWidget(ButtonImport);
    buttons->addWidget(ButtonCancel);
    v->addLayout(buttons);

    // toggled also fires on changes made in code; unticking the objects box leaves the other two
    // ticked.
    connect(CheckBoxTerrainObjects, &QCheckBox::toggled, this, &Tdlgo4ImportProject::CheckBoxTerrainObjectsClick);
    connect(ButtonImport, &QPushButton::clicked, this, &Tdlgo4ImportProject::ButtonImportClick);
    connect(ButtonCancel, &QPushButton::clicked, this, &Tdlgo4ImportProject::ButtonCancelClick);

    // At least the form's first size, and tall enough for every group's box.
    setFixedSize(std::max(340, sizeHint().width()), std::max(336, sizeHint().height()));
    // Centred on the primary screen; without one the position is left as is.
    if (QScreen* s = QGuiApplication::primaryScreen()) move(s->availableGeometry().center() - rect().center());
}

Tdlgo4ImportProject::~Tdlgo4ImportProject() {
    // Only clears the pointer when it still names this dialog, so destroying an older dialog
    // leaves a newer one reachable.
    if (g_import == this) g_import = nullptr;
}

void Tdlgo4ImportProject::CheckBoxTerrainObjectsClick() {
    // Objects refer to layers and plants, so those come with them.
    if (CheckBoxTerrainObjects->isChecked()) {
        CheckBoxVegetation->setChecked(true);
        CheckBoxTerrainLayers->setChecked(true);
    }
}

void Tdlgo4ImportProject::ButtonImportClick() { done(o4ui::mrOk); }

void Tdlgo4ImportProject::ButtonCancelClick() { done(o4ui::mrCancel); }
