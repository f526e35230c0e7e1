/*
 * The fractal editor dialog binds data-aware controls to two datasets of the main window: the
 * fractal settings and their surfaces. It shows the surfaces as a tree built from each row's id
 * and parent id, and keeps the tree's current node and the surfaces' current row pointing at the
 * same surface. The constructor lays out the controls and connects their signals. Showing the
 * dialog binds the controls if that has not been done, reads the settings again, rebuilds the tree
 * and loads the colour buttons. The add, remove, colour and close actions write to the surfaces
 * dataset and post it, and m_highestId supplies the id of each new surface.
 */
#include "app/editors/o3fractalmain.h"

#include "app/mainwindow/o4main.h"
#include "common/Errors.h"
#include "common/dglerror.h"
#include "platform/db/DbDataset.h"
#include "platform/ui/AccessibleNames.h"
#include "platform/ui/ChangeRuns.h"
#include "platform/ui/Dialogs.h"
#include "view3d/render/dialog/RenderDialogSupport.h"

#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QSignalBlocker>
#include <QVBoxLayout>

#include <climits>
#include <exception>

namespace {

// The surface id is stored under SurfaceIdRole in column 0, where NewNode puts it; a node without
// it reads as 0.
int NodeId(const QTreeWidgetItem* node) { return node->data(0, TFo3fractal::SurfaceIdRole).toInt(); }

// The first node, in tree order, that carries Id.
QTreeWidgetItem* FindNode(QTreeWidgetItem* node, int id) {
    if (NodeId(node) == id) return node;
    for (int i = 0; i < node->childCount(); ++i)
        if (QTreeWidgetItem* found = FindNode(node->child(i), id)) return found;
    return nullptr;
}

// Searches the top-level nodes in order; null when no node in the whole tree carries the id.
QTreeWidgetItem* FindNode(QTreeWidget* tree, int id) {
    for (int i = 0; i < tree->topLevelItemCount(); ++i)
        if (QTreeWidgetItem* found = FindNode(tree->topLevelItem(i), id)) return found;
    return nullptr;
}

// The node has no owner when it is returned: the caller must add it to the tree or delete it.
QTreeWidgetItem* NewNode(const QString& text, int id) {
    auto* node = new QTreeWidgetItem(QStringList{text});
    node->setData(0, TFo3fractal::SurfaceIdRole, id);
    return node;
}

} // namespace

// The registration is given a handler that does nothing with the messages it receives.
TFo3fractal::TFo3fractal(QWidget* parent) : QDialog(parent), m_registration(this, [](o4::TMessage&) {}) {
    setObjectName("TFo3fractal");
    setWindowTitle("Terrain Fractalization Editor");
    setModal(true);

    // Every control is created with an empty field name; BindControls names the fields once the
    // datasets exist. Fractions run 0 to 1 with two decimals, and seeds are whole numbers from 0
    // to INT_MAX.
    auto fraction = [this] { return new o4::TDBSpinEdit({}, 0, 1, 0.01, 2, this); };
    auto seed = [this] { return new o4::TDBSpinEdit({}, 0, INT_MAX, 1, 0, this); };

    auto* settings = new QFormLayout;
    // No deeper than the full render draws, so every depth entered renders.
    ESBDbIntSpinEditFractal = new o4::TDBSpinEdit({}, 0, o4::MaxFractalDepth, 1, 0, this);
    settings->addRow("Default maximum fractal depth used for rendering", ESBDbIntSpinEditFractal);
    ESBDbFloatSpinEditSnow = fraction();
    settings->addRow("Snow Line", ESBDbFloatSpinEditSnow);
    ESBDbFloatSpinEditTree = fraction();
    settings->addRow("Tree Line", ESBDbFloatSpinEditTree);
    ESBDbFloatSpinEditEdgeFuzzyness = fraction();
    settings->addRow("Edge fuzziness", ESBDbFloatSpinEditEdgeFuzzyness);
    ESBDbFloatSpinEditBias = fraction();
    settings->addRow("Bias", ESBDbFloatSpinEditBias);
    // The four seed edits are created first, then placed in the order of their addRow calls.
    ESBDbPosEditRPlaneSeed = seed();
    ESBDbPosEditRFreqSeed = seed();
    ESBDbPosEditBPlaneSeed = seed();
    ESBDbPosEditBFreqSeed = seed();
    settings->addRow("Primary seed: Plane", ESBDbPosEditRPlaneSeed);
    settings->addRow("Primary seed: Frequency", ESBDbPosEditRFreqSeed);
    settings->addRow("Secondary seed: Plane", ESBDbPosEditBPlaneSeed);
    settings->addRow("Secondary seed: Frequency", ESBDbPosEditBFreqSeed);

    SurfaceTreeView = new QTreeWidget(this);
    SurfaceTreeView->setHeaderHidden(true);
    SurfaceTreeView->setAccessibleName("Surfaces");
    SurfaceTreeView->setItemsExpandable(true);
    AddChildButton = new QPushButton("Add", this);
    RemoveChildButton = new QPushButton("Remove", this);
    auto* treeButtons = new QHBoxLayout;
    treeButtons->addWidget(AddChildButton);
    treeButtons->addWidget(RemoveChildButton);
    auto* treeBox = new QVBoxLayout;
    treeBox->addWidget(SurfaceTreeView);
    treeBox->addLayout(treeButtons);

    auto* surface = new QFormLayout;
    DBEditSurfaceName = new o4::TDBEdit({}, this);
    surface->addRow("Name", DBEditSurfaceName);
    PrimaryColorButton = new o4::THemisphereButton(this);
    // Both colour buttons are a fixed 41 by 41, and their accessible names stand in for the one
    // "Colours" label.
    PrimaryColorButton->setFixedSize(41, 41);
    PrimaryColorButton->setAccessibleName("Colours: primary");
    SecondaryColorButton = new o4::THemisphereButton(this);
    SecondaryColorButton->setFixedSize(41, 41);
    SecondaryColorButton->setAccessibleName("Colours: secondary");
    auto* colours = new QHBoxLayout;
    colours->addWidget(PrimaryColorButton);
    colours->addWidget(SecondaryColorButton);
    surface->addRow("Colours", colours);
    // Roughness and bumpiness allow up to 999, shininess and specularity up to 10, and coverage up
    // to 1, all with two decimals.
    auto material = [&](double maximum, const char* label) {
        auto* e = new o4::TDBSpinEdit({}, 0, maximum, 0.01, 2, this);
        surface->addRow(label, e);
        return e;
    };
    ESBDbFloatSpinEditRoughness = material(999, "Roughness");
    ESBDbFloatSpinEditBumpiness = material(999, "Bumpiness");
    ESBDbFloatSpinEditShininess = material(10, "Shininess");
    ESBDbFloatSpinEditSpecularity = material(10, "Specularity");
    ESBDbFloatSpinEditCoverage = material(1, "Coverage weighting");
    // Slope limits take 0 to 90 with one decimal, and altitude limits take a fraction. The edge
    // edit is always a fraction.
    auto limit = [&](const char* caption, o4::TDBCheckBox*& check, o4::TDBSpinEdit*& value,
                     o4::TDBSpinEdit*& edge, bool slope) {
        check = new o4::TDBCheckBox({}, caption, this);
        value = slope ? new o4::TDBSpinEdit({}, 0, 90, 0.1, 1, this) : fraction();
        edge = fraction();
        // The check box is the row's label: its caption names both edits.
        value->setAccessibleName(QString::fromLatin1(caption));
        edge->setAccessibleName(QString::fromLatin1(caption) + " edge");
        auto* row = new QHBoxLayout;
        row->addWidget(value);
        row->addWidget(edge);
        surface->addRow(check, row);
    };
    limit("Max Altitude", ESBDbCheckBoxMaxAltitude, ESBDbFloatSpinEditMaxAltitudeValue,
          ESBDbFloatSpinEditMaxAltitudeEdge, false);
    limit("Min Altitude", ESBDbCheckBoxMinAltitude, ESBDbFloatSpinEditMinAltitudeValue,
          ESBDbFloatSpinEditMinAltitudeEdge, false);
    limit("Max Slope", ESBDbCheckBoxMaxSlope, ESBDbFloatSpinEditMaxSlopeValue, ESBDbFloatSpinEditMaxSlopeEdge, true);
    limit("Min Slope", ESBDbCheckBoxMinSlope, ESBDbFloatSpinEditMinSlopeValue, ESBDbFloatSpinEditMinSlopeEdge, true);

    ButtonClose = new QPushButton("Close", this);
    auto* columns = new QHBoxLayout;
    columns->addLayout(treeBox);
    columns->addLayout(surface);
    auto* all = new QVBoxLayout(this);
    all->addLayout(settings);
    all->addLayout(columns);
    all->addWidget(ButtonClose, 0, Qt::AlignRight);

    // Moving through the tree drives the surfaces' cursor: see SurfaceTreeViewChange.
    connect(SurfaceTreeView, &QTreeWidget::currentItemChanged, this, &TFo3fractal::SurfaceTreeViewChange);
    o4ui::OneActionPerRun(SurfaceTreeView);
    connect(DBEditSurfaceName, &QLineEdit::textChanged, this, &TFo3fractal::DBEditSurfaceNameChange);
    connect(PrimaryColorButton, &o4::THemisphereButton::OnClick, this, &TFo3fractal::PrimaryColorButtonClick);
    connect(SecondaryColorButton, &o4::THemisphereButton::OnClick, this, &TFo3fractal::SecondaryColorButtonClick);
    connect(AddChildButton, &QPushButton::clicked, this, &TFo3fractal::AddChildButtonClick);
    connect(RemoveChildButton, &QPushButton::clicked, this, &TFo3fractal::RemoveChildButtonClick);
    connect(ButtonClose, &QPushButton::clicked, this, &TFo3fractal::ButtonCloseClick);
    o4ui::NoDefaultButton(this);
    o4ui::LabelsBeforeFields(this);
    // This binds only when the main window and both of its datasets exist; otherwise each show
    // tries again.
    BindControls();
}

// Null when there is no main window instance, and likewise for Surfaces; every caller checks for
// null.
o4db::TDataSet* TFo3fractal::Fractal() const {
    TFO4Main* m = TFO4Main::Instance();
    return m ? m->dsFractal : nullptr;
}

o4db::TDataSet* TFo3fractal::Surfaces() const {
    TFO4Main* m = TFO4Main::Instance();
    return m ? m->dsFractalLayer : nullptr;
}

void TFo3fractal::BindControls() {
    o4db::TDataSet* fractal = Fractal();
    o4db::TDataSet* surfaces = Surfaces();
    // m_bound makes the binding happen once. If either dataset is missing, nothing is bound, so
    // the two halves of the form are never bound apart.
    if (m_bound || !fractal || !surfaces) return;
    m_bound = true;
    ESBDbIntSpinEditFractal->DataLink.Bind(fractal, "intFractalDepth");
    ESBDbFloatSpinEditSnow->DataLink.Bind(fractal, "dblSnowLine");
    ESBDbFloatSpinEditTree->DataLink.Bind(fractal, "dblTreeLine");
    ESBDbFloatSpinEditEdgeFuzzyness->DataLink.Bind(fractal, "dblBandEdgeFuzziness");
    ESBDbFloatSpinEditBias->DataLink.Bind(fractal, "dblBaseTerrainBias");
    ESBDbPosEditRPlaneSeed->DataLink.Bind(fractal, "intPrimarySeed");
    ESBDbPosEditRFreqSeed->DataLink.Bind(fractal, "intPrimaryFrequency");
    ESBDbPosEditBPlaneSeed->DataLink.Bind(fractal, "intSecondarySeed");
    ESBDbPosEditBFreqSeed->DataLink.Bind(fractal, "intSecondaryFrequency");

    DBEditSurfaceName->DataLink.Bind(surfaces, "strSurfaceName");
    // Each spin edit is paired with its surfaces column, and the loop binds them all.
    const std::pair<o4::TDBSpinEdit*, const char*> floats[] = {
        {ESBDbFloatSpinEditRoughness, "dblRoughness"},
        {ESBDbFloatSpinEditBumpiness, "dblBumpiness"},
        {ESBDbFloatSpinEditShininess, "dblShininess"},
        {ESBDbFloatSpinEditSpecularity, "dblSpecularity"},
        {ESBDbFloatSpinEditCoverage, "dblCoverage"},
        {ESBDbFloatSpinEditMaxAltitudeValue, "dblMaxAltitudeValue"},
        {ESBDbFloatSpinEditMaxAltitudeEdge, "dblMaxAltitudeEdge"},
        {ESBDbFloatSpinEditMinAltitudeValue, "dblMinAltitudeValue"},
        {ESBDbFloatSpinEditMinAltitudeEdge, "dblMinAltitudeEdge"},
        {ESBDbFloatSpinEditMaxSlopeValue, "dblMaxSlopeValue"},
        {ESBDbFloatSpinEditMaxSlopeEdge, "dblMaxSlopeEdge"},
        {ESBDbFloatSpinEditMinSlopeValue, "dblMinSlopeValue"},
        {ESBDbFloatSpinEditMinSlopeEdge, "dblMinSlopeEdge"}};
    for (const auto& [edit, column] : floats) edit->DataLink.Bind(surfaces, column);
    ESBDbCheckBoxMaxAltitude->DataLink.Bind(surfaces, "boolMaxAltitude");
    ESBDbCheckBoxMinAltitude->DataLink.Bind(surfaces, "boolMinAltitude");
    ESBDbCheckBoxMaxSlope->DataLink.Bind(surfaces, "boolMaxSlope");
    ESBDbCheckBoxMinSlope->DataLink.Bind(surfaces, "boolMinSlope");
}

void TFo3fractal::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    FormShow();
    // Focus goes to the depth edit after FormShow, so it lands there even when the tree selection
    // moved during the rebuild.
    o4::FocusFirst(ESBDbIntSpinEditFractal);
}

void TFo3fractal::FormShow() {
    // The user action gathers any SayFailure raised during the show into its one box.
    o4ui::TUserAction action(this);
    BindControls();
    // The settings and surfaces as the database holds them now (the surfaces follow the settings' row).
    o4db::TDataSet* fractal = Fractal();
    // The settings are read again only when they are in browse state and the surfaces are not
    // being edited or inserted, so no pending change in either dataset is touched.
    try {
        if (fractal && fractal->Active() && fractal->State() == o4db::TDataSetState::dsBrowse &&
            (!Surfaces() || Surfaces()->State() == o4db::TDataSetState::dsBrowse))
            fractal->Refresh();
    } catch (const std::exception& e) {
        // On failure the tree is still built below, from the rows the surfaces dataset already
        // holds.
        o4::SayFailure("E1079", "TFo3fractal.RefreshControls",
                       QStringLiteral("The fractal settings and surfaces could not be read from the database; the "
                                      "window shows them as they were last read."),
                       e, this);
    }
    InitializeTree();
    RefreshControls();
}

void TFo3fractal::RefreshControls() {
    try {
        o4db::TDataSet* surfaces = Surfaces();
        // Failures here are only logged, not shown to the user.
        if (surfaces && surfaces->Active()) InitializeTree();
    } catch (const std::exception& e) {
        o4::ReportError("E1079", "TFo3fractal.RefreshControls", o4::ErrorText(e));
    }
}

// Failures pass to the caller as an assertion failure.
void TFo3fractal::InitializeTree() {
    o4ui::TBusyCursor busy;
    try {
        // The counter restarts at 0, so with no rows the first surface added gets id 1.
        m_highestId = 0;
        o4db::TDataSet* surfaces = Surfaces();
        // The walk moves the cursor; the tree must not move it as well.
        QSignalBlocker quiet(SurfaceTreeView);
        SurfaceTreeView->clear();
        if (!surfaces || !surfaces->Active()) return;
        // A child is attached only when its parent already appears earlier in the walk. For rows
        // (id 2, parent 1) then (id 1, parent -1), node 2 and every node below it are left out of
        // the tree.
        for (surfaces->First(); !surfaces->Eof(); surfaces->Next()) {
            const int id = surfaces->FieldByName("intSurfaceID").AsInteger();
            const int parent = surfaces->FieldByName("intParentID").AsInteger();
            m_highestId = std::max(m_highestId, id);
            QTreeWidgetItem* node = NewNode(surfaces->FieldByName("strSurfaceName").AsString(), id);
            // A parent id of -1 marks a basic layer at the top level. RemoveChildButtonClick
            // treats any negative parent id the same way.
            if (parent == -1) {
                SurfaceTreeView->addTopLevelItem(node);
            } else if (QTreeWidgetItem* owner = FindNode(SurfaceTreeView, parent)) {
                owner->addChild(node);
            } else {
                delete node; // its parent comes later or not at all
            }
        }
        SurfaceTreeView->expandAll();
        // Signals come back on before the first top-level node is made current, so
        // SurfaceTreeViewChange locates that node's row. After the clear no node is current, so
        // this branch always runs when the tree has a node.
        quiet.unblock();
        if (!SurfaceTreeView->currentItem() && SurfaceTreeView->topLevelItemCount() > 0)
            SurfaceTreeView->setCurrentItem(SurfaceTreeView->topLevelItem(0));
        // The walk leaves the cursor past the last row, and First moves it back to the first row.
        // Setting the node that is already current emits no further change.
        surfaces->First();
        if (SurfaceTreeView->topLevelItemCount() > 0) SurfaceTreeView->setCurrentItem(SurfaceTreeView->topLevelItem(0));
        SetSurfaceTreeView();
    } catch (const std::exception&) {
        o4::AssertFail("InitializeTree");
    }
}

// The buttons are loaded by hand because they are not data-aware controls. When there is no row,
// they keep the colours they had.
void TFo3fractal::SetSurfaceTreeView() {
    try {
        o4db::TDataSet* surfaces = Surfaces();
        if (!surfaces || !surfaces->Active() || surfaces->IsEmpty()) return;
        // The colour columns hold integers, and these are read as TColorRef values.
        PrimaryColorButton->SetFaceColor(o4::TColorRef(surfaces->FieldByName("lngPrimaryColor").AsInteger()));
        SecondaryColorButton->SetFaceColor(o4::TColorRef(surfaces->FieldByName("lngSecondaryColor").AsInteger()));
    } catch (const std::exception& e) {
        o4::ReportError("E1071", "TFo3fractal.SetSurfaceTreeView", o4::ErrorText(e));
    }
}

// The second block always runs after the first unless the first returned: it runs after a skipped
// Locate and after a failed one.
void TFo3fractal::SurfaceTreeViewChange() {
    o4db::TDataSet* surfaces = Surfaces();
    try {
        QTreeWidgetItem* node = SurfaceTreeView->currentItem();
        if (!node || !surfaces || !surfaces->Active()) return;
        // Leaving a surface posts its edit: once refused in a run (a held
        // arrow key), the run's box says so and its further nodes try no more.
        if (!o4ui::InFailedRun() || surfaces->State() == o4db::TDataSetState::dsBrowse) {
            surfaces->Locate("intSurfaceID", NodeId(node));
            SetSurfaceTreeView();
            return;
        }
    } catch (const std::exception& e) {
        // Refused, it stays current with its changes.
        o4::SayFailure("E1074", "TFo3fractal.SurfaceTreeViewChange",
                       QStringLiteral("The surface could not be selected. ") + o4::KeptChangeText(), e, this);
    }
    // The highlighted node is the current surface's.
    try {
        // With signals blocked, moving the highlight back to the cursor's node does not call this
        // handler again.
        if (!surfaces || !surfaces->Active() || surfaces->IsEmpty()) return;
        const QSignalBlocker quiet(SurfaceTreeView);
        if (QTreeWidgetItem* node = FindNode(SurfaceTreeView, surfaces->FieldByName("intSurfaceID").AsInteger()))
            SurfaceTreeView->setCurrentItem(node);
    } catch (const std::exception& e) {
        o4::ReportError("E1074", "TFo3fractal.SurfaceTreeViewChange", o4::ErrorText(e));
    }
}

void TFo3fractal::DBEditSurfaceNameChange() {
    try {
        // Only the selected node's own row names it: a new row being set up
        // is not yet in the tree.
        QTreeWidgetItem* node = SurfaceTreeView->currentItem();
        o4db::TDataSet* surfaces = Surfaces();
        // Insert state is excluded: while AddChildButtonClick sets "New Layer" on the appended
        // row, the parent stays current, so the parent would otherwise be renamed. The id check
        // stops a load of another row from renaming the node that is selected.
        if (!node || !surfaces || !surfaces->Active() || surfaces->IsEmpty() ||
            surfaces->State() == o4db::TDataSetState::dsInsert ||
            surfaces->FieldByName("intSurfaceID").AsInteger() != NodeId(node))
            return;
        node->setText(0, DBEditSurfaceName->text());
    } catch (const std::exception& e) {
        o4::ReportError("E1078", "TFo3fractal.DBEditSurfaceNameChange", o4::ErrorText(e));
    }
}

void TFo3fractal::ColorClick(o4::THemisphereButton* button, const char* column, const char* code,
                             const char* place) {
    // A cancelled choice leaves the row as it was; a failed store is kept in the row and shown.
    o4::StorePickedColour(button, Surfaces(), column, code, place, this);
}

void TFo3fractal::PrimaryColorButtonClick() {
    ColorClick(PrimaryColorButton, "lngPrimaryColor", "E1072", "TFo3fractal.PrimaryColorButtonClick");
}

void TFo3fractal::SecondaryColorButtonClick() {
    ColorClick(SecondaryColorButton, "lngSecondaryColor", "E1073", "TFo3fractal.SecondaryColorButtonClick");
}

void TFo3fractal::AddChildButtonClick() {
    const char* code = "E1075";
    const char* place = "TFo3fractal.AddChildButtonClick";
    o4db::TDataSet* surfaces = Surfaces();
    QTreeWidgetItem* parent = SurfaceTreeView->currentItem();
    // A child needs a parent and a project to belong to.
    if (!parent || !surfaces || !surfaces->Active() || !Fractal() || !Fractal()->Active() || Fractal()->IsEmpty())
        return;
    QTreeWidgetItem* node = nullptr;
    try {
        // The id is one above the highest seen; for example, with a highest id of 7 the new row
        // gets 8.
        const int id = m_highestId + 1;
        // Append puts the dataset into insert state. A failure in the steps below leaves node
        // null, so the tree does not change.
        surfaces->Append();
        surfaces->FieldByName("intSurfaceID").SetAsInteger(id);
        surfaces->FieldByName("strSurfaceName").SetAsString("New Layer");
        surfaces->FieldByName("intParentID").SetAsInteger(NodeId(parent));
        // The next child must not reuse the id.
        m_highestId = id;
        node = NewNode("New Layer", id);
        parent->addChild(node);
        parent->setExpanded(true);
        SetSurfaceTreeView();
    } catch (const std::exception& e) {
        o4::ReportError(code, place, o4::ErrorText(e));
    }
    // The post runs even after a failure, so a row that was appended is posted or kept for a later
    // post. A failing post is reported and said with "The new surface".
    o4::PostIfEditing(surfaces, code, place, QStringLiteral("The new surface"));
    // The edits show the new row: its node is the selected one.
    if (node) SurfaceTreeView->setCurrentItem(node);
}

void TFo3fractal::RemoveChildButtonClick() {
    try {
        o4db::TDataSet* surfaces = Surfaces();
        QTreeWidgetItem* node = SurfaceTreeView->currentItem();
        if (!node || !surfaces || !surfaces->Active() || surfaces->IsEmpty()) return;
        // The test reads the current row, not the node; SurfaceTreeViewChange keeps the two
        // matched.
        if (surfaces->FieldByName("intParentID").AsInteger() < 0) {
            o4ui::ShowMessage("Cannot delete basic layers", this);
        } else if (node->childCount() > 0) {
            o4ui::ShowMessage("Cannot delete layer with children - delete these first", this);
        } else {
            surfaces->Delete();
            // After the delete, the cursor moves to the preceding row and the buttons show its
            // colours.
            surfaces->Prior();
            SetSurfaceTreeView();
            // The node is deleted only after the row delete succeeds. If the delete raises, both
            // the node and the row stay.
            delete node;
        }
    } catch (const std::exception& e) {
        o4::SayFailure("E1076", "TFo3fractal.RemoveChildButtonClick",
                       QStringLiteral("The surface could not be removed; it is kept as it was."), e, this);
    }
}

void TFo3fractal::ButtonCloseClick() {
    // The settings are posted first. If that post is refused and the user keeps the changes, the
    // surface is not posted and the window stays open.
    if (!o4::PostBeforeClose(Fractal(), "E1079", "TFo3fractal.ButtonCloseClick",
                             QStringLiteral("The changes to the fractal settings"), this) ||
        !o4::PostBeforeClose(Surfaces(), "E1079", "TFo3fractal.ButtonCloseClick",
                             QStringLiteral("The changes to the surface"), this))
        return;
    done(o4ui::mrOk);
}
