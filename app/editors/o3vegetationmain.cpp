/*
 * Edits the project's plants. The list holds one line per row of the main window's vegetation
 * table, and VegetationIDs keeps their ids in the same order, so a line change makes the matching
 * row current through MakeLineCurrent. ForceLimitedRedraw paints the sixteen swatches from the
 * current row's colour columns, then DisplayVegetationImage loads the mid-to-far bitmap from the
 * project's vegetation folder. Colour sets move between those columns and an ini section; a new
 * plant id skips every id a layer still draws, and a plant a layer uses cannot be deleted.
 * m_selecting marks list changes made by code so that they skip the click handler.
 */
#include "app/editors/o3vegetationmain.h"

#include "app/editors/o3dbcontrols.h"
#include "app/mainwindow/o4main.h"
#include "common/Hemibtn.h"
#include "common/IniFile.h"
#include "common/Paths.h"
#include "common/dglerror.h"
#include "platform/db/DbDataset.h"
#include "platform/ui/AccessibleNames.h"
#include "platform/ui/Dialogs.h"

#include <QEvent>
#include <QFileInfo>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QImage>
#include <QLabel>
#include <QListWidget>
#include <QPainter>
#include <QPen>
#include <QPixmap>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include <algorithm>

using o4::TDBEdit;
using o4::TDBSpinEdit;
using o4::THemisphereButton;
using o4db::TDataSetState;

namespace {

using o4::ErrorText;
TFO4Main& Main() { return o4::EditorMain(); }

// Two digits, zero-padded: index 3 gives "lngColor03" and 12 gives "lngColor12"; the range used is
// 0 to 15.
QString ColorColumn(int index) { return QStringLiteral("lngColor%1").arg(index, 2, 10, QChar('0')); }

const QString PlantColors = QStringLiteral("Plant Colors");
const QString ColorFilter = QStringLiteral("Colors (*.ini)|*.ini");

// A picture scrolled by the arrow keys: with the focus its border takes the
// highlight colour, as every Tab stop shows where the keys go.
class TPictureBox : public QScrollArea {
public:
    using QScrollArea::QScrollArea;

protected:
    bool event(QEvent* e) override {
        // The border is the scroll area's own; the picture covers the rest.
        const bool done = QScrollArea::event(e);
        if (e->type() == QEvent::Paint && hasFocus()) {
            QPainter p(this);
            // With no frame the highlight is still one pixel wide.
            const int w = std::max(1, frameWidth());
            p.setPen(QPen(palette().color(QPalette::Highlight), w, Qt::SolidLine, Qt::SquareCap, Qt::MiterJoin));
            p.setBrush(Qt::NoBrush);
            // The pen's stroke is centred on the rectangle's edge, so the rectangle is inset by
            // half the width to keep the stroke inside: with w = 2 it moves in 1 pixel on every
            // side.
            p.drawRect(QRectF(rect()).adjusted(w / 2.0, w / 2.0, -w / 2.0, -w / 2.0));
        }
        // The base's result is returned unchanged, so event handling is the same with or without
        // the highlight.
        return done;
    }
};

} // namespace

TF3oVegetation::TF3oVegetation(QWidget* parent)
    : QDialog(parent), m_registration(this, [](o4::TMessage&) {}) {
    setObjectName("TF3oVegetation");
    setWindowTitle("Vegetation Editor");
    setModal(true);
    // The layout creates the data-aware controls before AttachData points their links at the data
    // source.
    BuildLayout();
    o4ui::NoDefaultButton(this);
    o4ui::LabelsBeforeFields(this);
    AttachData();
}

TF3oVegetation::~TF3oVegetation() {
    // The data links are forgotten here only when the main window is already gone.
    if (!TFO4Main::Instance()) o4::ForgetDataLinks(this);
}

void TF3oVegetation::BuildLayout() {
    auto* top = new QHBoxLayout(this);
    const o4::TRecordColumn left = o4::BuildRecordColumn(this, "VegetationList");
    VegetationList = left.List;
    NewButton = left.New;
    DeleteButton = left.Delete;
    ButtonClose = left.Close;
    VegetationList->setAccessibleName("Plants");
    top->addLayout(left.Layout);

    auto* right = new QVBoxLayout;
    top->addLayout(right, 1);
    auto* form = new QFormLayout;
    right->addLayout(form);
    DBEditName = new TDBEdit("strName", this);
    form->addRow("Name", DBEditName);
    DBEditTreeBitmap = new TDBEdit("strMidFarTreeBitmap", this);
    FarFileButton = o4::NamedButton(this, "FarFileButton", "...");
    auto* row = new QHBoxLayout;
    row->addWidget(DBEditTreeBitmap);
    row->addWidget(FarFileButton);
    form->addRow("Mid to Far", row);
    DBEditTreeBitmap->setAccessibleName("Mid to Far");
    FarFileButton->setAccessibleName("Mid to Far file");
    DBEditTreeLS = new TDBEdit("strNearTreeLS", this);
    NearFileButton = o4::NamedButton(this, "NearFileButton", "...");
    row = new QHBoxLayout;
    row->addWidget(DBEditTreeLS);
    row->addWidget(NearFileButton);
    form->addRow("Near", row);
    DBEditTreeLS->setAccessibleName("Near");
    NearFileButton->setAccessibleName("Near file");
    wwDBSpinEditCriticalHeight = new TDBSpinEdit("intCriticalHeight", -2147483647.0, 2147483647.0, 1, 0, this);
    form->addRow("Critical Height (bitmap/model  transition)", wwDBSpinEditCriticalHeight);

    auto* group = new QGroupBox("Near (LS System files)", this);
    auto* swatches = new QGridLayout(group);
    // Sixteen swatches in two rows of eight: k = 10 lands in row 1, column 2. Each lambda keeps
    // its own k, so a click reports its own index.
    for (int k = 0; k < 16; ++k) {
        auto* b = new THemisphereButton(group);
        b->setObjectName(QStringLiteral("Color%1").arg(k, 2, 10, QChar('0')));
        b->setFixedSize(25, 25);
        // Named as the plant colour set files name them.
        b->setAccessibleName(QStringLiteral("Color %1").arg(k));
        swatches->addWidget(b, k / 8, k % 8);
        Color[size_t(k)] = b;
        connect(b, &THemisphereButton::OnClick, this, [this, k] { ColorClick(k); });
    }
    LoadColorsButton = o4::NamedButton(group, "LoadColorsButton", "Load Colors");
    SaveColorsButton = o4::NamedButton(group, "SaveColorsButton", "Save Colors");
    // Load and Save share the third row, each four columns wide under the swatches.
    swatches->addWidget(LoadColorsButton, 2, 0, 1, 4);
    swatches->addWidget(SaveColorsButton, 2, 4, 1, 4);
    right->addWidget(group);

    auto* variability = new QFormLayout;
    right->addLayout(variability);
    ESBDbFloatSpinEditHue = new TDBSpinEdit("dblHueVariability", 0, 1, 0.1, 2, this);
    ESBDbFloatSpinEditBrightness = new TDBSpinEdit("dblBrightnessVariability", 0, 1, 0.1, 2, this);
    variability->addRow("Hue variability", ESBDbFloatSpinEditHue);
    variability->addRow("Brightness Variability", ESBDbFloatSpinEditBrightness);

    ScrollBoxMid = new TPictureBox(this);
    ScrollBoxMid->setObjectName("ScrollBoxMid");
    ScrollBoxMid->setAccessibleName("Mid to Far picture");
    ImageMid = new QLabel;
    ImageMid->setObjectName("ImageMid");
    ScrollBoxMid->setWidget(ImageMid);
    right->addWidget(ScrollBoxMid, 1);

    // Changes made through SelectLine raise m_selecting, so they do not run the click handler.
    connect(VegetationList, &QListWidget::currentRowChanged, this, [this] {
        if (!m_selecting) VegetationListClick();
    });
    o4::SelectionFollowsCurrent(VegetationList);
    connect(DBEditName, &QLineEdit::textChanged, this, &TF3oVegetation::DBEditNameChange);
    connect(NewButton, &QPushButton::clicked, this, &TF3oVegetation::NewButtonClick);
    connect(DeleteButton, &QPushButton::clicked, this, &TF3oVegetation::DeleteButtonClick);
    connect(ButtonClose, &QPushButton::clicked, this, &TF3oVegetation::ButtonCloseClick);
    connect(FarFileButton, &QPushButton::clicked, this, &TF3oVegetation::FarFileButtonClick);
    connect(NearFileButton, &QPushButton::clicked, this, &TF3oVegetation::NearFileButtonClick);
    connect(LoadColorsButton, &QPushButton::clicked, this, &TF3oVegetation::LoadColorsButtonClick);
    connect(SaveColorsButton, &QPushButton::clicked, this, &TF3oVegetation::SaveColorsButtonClick);
}

void TF3oVegetation::AttachData() {
    TFO4Main* m = TFO4Main::Instance();
    // The links are reset only when the data source exists and differs from the one already
    // attached; repeated shows change nothing.
    if (!m || !m->dsVegetation || m_vegetation == m->dsVegetation) return;
    m_vegetation = m->dsVegetation;
    for (o4::TFieldDataLink* l : o4::DataLinks(this)) l->SetDataSource(m_vegetation);
}

void TF3oVegetation::showEvent(QShowEvent* e) {
    QDialog::showEvent(e);
    FormShow();
    // The focus goes to the list only after FormShow has filled it.
    o4::FocusFirst(VegetationList);
}

void TF3oVegetation::FormShow() {
    o4ui::TUserAction action(this);
    AttachData();
    RefreshControls();
}

void TF3oVegetation::SelectLine(int line) {
    // The flag is raised only around setCurrentRow; callers that want the row made current call
    // VegetationListClick themselves, as DeleteButtonClick does.
    m_selecting = true;
    VegetationList->setCurrentRow(line);
    m_selecting = false;
}

void TF3oVegetation::RefreshControls() { ReadPlants(false); }

void TF3oVegetation::ReadPlants(bool keepCurrent) {
    try {
        // The reset comes first, so a read that throws leaves -1 and not a stale id;
        // NewButtonClick still guards the id with the layers' highest.
        HighestVegetationID = -1;
        HighestVegetationID = o4::ReadRecordList(
            *Main().ffTblVegetation, VegetationList, "intVegetationID", "strName", VegetationIDs, m_selecting,
            keepCurrent, "E1082", "TF3oVegetation.RefreshControls",
            QStringLiteral("The plants could not be read from the database; the list shows them as they were last "
                           "read."),
            this);
    } catch (const std::exception& e) {
        o4::ReportError("E1082", "TF3oVegetation.RefreshControls", ErrorText(e));
    }
    // This runs after a failed read too, so the swatches and the picture follow whatever row is
    // current.
    ForceLimitedRedraw();
}

void TF3oVegetation::changeEvent(QEvent* e) {
    QDialog::changeEvent(e);
    if (TFO4Main* m = TFO4Main::Instance())
        o4::ReadAgainOnActivation(e, this, m->ffTblVegetation.get(), m_selecting, [this] { ReadPlants(true); });
}

void TF3oVegetation::ForceLimitedRedraw() {
    try {
        o4db::TffTable& t = *Main().ffTblVegetation;
        // With the table closed or empty, every swatch falls back to the grey 0x808080.
        const bool row = t.Active() && !t.IsEmpty();
        for (int k = 0; k < 16; ++k)
            Color[size_t(k)]->SetFaceColor(row ? uint32_t(t.FieldByName(ColorColumn(k)).AsInteger()) : 0x808080);
    } catch (const std::exception& e) {
        o4::ReportError("E1083", "TF3oVegetation.ForceLimitedRedraw", ErrorText(e));
    }
    // The picture is refreshed even when the swatches failed.
    DisplayVegetationImage();
}

void TF3oVegetation::DisplayVegetationImage() {
    try {
        TFO4Main& m = Main();
        o4db::TffTable& t = *m.ffTblVegetation;
        // A blank or all-space name gives no file, so the picture is hidden.
        const QString name = t.Active() && !t.IsEmpty() ? t.FieldByName("strMidFarTreeBitmap").AsString().trimmed() : QString();
        const QString file =
            name.isEmpty() ? QString() : o4::JoinFolderFile(m.ffTblMain->FieldByName("strVegetationDir").AsString(), name);
        QImage image;
        // A missing or unreadable picture shows nothing rather than the previous plant's.
        if (file.isEmpty() || !QFileInfo(file).isFile() || !image.load(file)) {
            ImageMid->clear();
            ScrollBoxMid->setVisible(false);
            ImageMid->setVisible(false);
            return;
        }
        ImageMid->setPixmap(QPixmap::fromImage(image));
        ImageMid->resize(image.size());
        // The pane shows the picture whole, up to a size that keeps the form on the screen.
        const int frame = 2 * ScrollBoxMid->frameWidth();
        // The pane grows to the picture plus both frame edges, capped at 400 by 300: a 300 by 500
        // picture with a 1-pixel frame gives a minimum of 302 by 300.
        ScrollBoxMid->setMinimumSize(std::min(image.width() + frame, 400), std::min(image.height() + frame, 300));
        ImageMid->setVisible(true);
        ScrollBoxMid->setVisible(true);
    } catch (const std::exception& e) {
        o4::ReportError("E1164", "TF3oVegetation.DisplayVegetationImage", ErrorText(e));
    }
}

void TF3oVegetation::VegetationListClick() {
    o4ui::TUserAction action(this);
    try {
        bool gone = false;
        // When the line cannot be made current and its plant has gone from the table, the list is
        // reread in place; in either failing case the swatches are not redrawn.
        if (!o4::MakeLineCurrent(*Main().ffTblVegetation, VegetationList, VegetationIDs, "intVegetationID",
                                 m_selecting, "plant", "E1089", "TF3oVegetation.VegetationListClick", gone, this)) {
            if (gone) ReadPlants(true);
            return;
        }
    } catch (const std::exception& e) {
        o4::ReportError("E1089", "TF3oVegetation.VegetationListClick", ErrorText(e));
    }
    ForceLimitedRedraw();
}

void TF3oVegetation::DBEditNameChange() {
    try {
        // The list line follows the name as it is typed, before the row is posted.
        if (QListWidgetItem* item = VegetationList->currentItem()) item->setText(DBEditName->text());
    } catch (const std::exception& e) {
        o4::ReportError("E1091", "TF3oVegetation.DBEditNameChange", ErrorText(e));
    }
}

// A cancelled dialog leaves the row as it was; a change that fails stays in
// the row with the plant's other edits, to be posted again, and is shown.
void TF3oVegetation::ColorClick(int index) {
    // An index outside the sixteen swatches is ignored.
    if (index < 0 || index >= 16) return;
    try {
        o4::StorePickedColour(Color[size_t(index)], Main().ffTblVegetation.get(), ColorColumn(index), "E1084",
                              "TF3oVegetation.ColorClick", this);
    } catch (const std::exception& e) {
        o4::ReportError("E1084", "TF3oVegetation.ColorClick", ErrorText(e));
    }
}

namespace {

// Layers of the project that draw plant PlantID: an ecology layer's plant, or a
// vegetation slot with a density. Their names, in id order.
QStringList LayersUsingPlant(int tid, int plantID) {
    // The parenthesis opened here is closed when the order clause is added. Type 1 is matched
    // through its ecology plant; any layer also matches through the vegetation slots below.
    QString sql = QStringLiteral("select strLayerName from tblTerrainLayer where TID = %1 and "
                                 "((intLayerType = 1 and intEcologyPlantID = %2)")
                      .arg(tid)
                      .arg(plantID);
    for (int k = 1; k <= 4; ++k)
        sql += QStringLiteral(" or (intVegPlantID%1 = %2 and dblVegDensity%1 > 0)").arg(k).arg(plantID);
    o4db::TffQuery q(sql + QStringLiteral(") order by intLayerID"));
    q.Open();
    QStringList names;
    for (q.First(); !q.Eof(); q.Next()) names << q.Fields(0).AsString();
    return names;
}

// The highest plant id the project's layers draw (-1 for none): a new plant
// must not take an id a layer still names.
int HighestPlantInUse(int tid) {
    // Five columns: the ecology plant, then one per vegetation slot. A layer that does not draw a
    // plant through a column gives -1 there.
    QString sql = QStringLiteral("select max(case when intLayerType = 1 then intEcologyPlantID else -1 end)");
    for (int k = 1; k <= 4; ++k)
        sql += QStringLiteral(", max(case when dblVegDensity%1 > 0 then intVegPlantID%1 else -1 end)").arg(k);
    o4db::TffQuery q(sql + QStringLiteral(" from tblTerrainLayer where TID = %1").arg(tid));
    q.Open();
    int highest = -1;
    if (!q.Eof())
        for (int i = 0; i < 5; ++i)
            if (!q.Fields(i).IsNull()) highest = std::max(highest, q.Fields(i).AsInteger());
    return highest;
}

} // namespace

void TF3oVegetation::NewButtonClick() {
    o4db::TffTable* t = nullptr;
    try {
        TFO4Main& m = Main();
        t = m.ffTblVegetation.get();
        // If the highest listed plant is 4 and a layer still draws plant 9, the new plant gets 10.
        const int id = std::max(HighestVegetationID, HighestPlantInUse(m.CurrentTID)) + 1;
        t->Append();
        t->FieldByName("TID").SetAsInteger(m.CurrentTID);
        t->FieldByName("intVegetationID").SetAsInteger(id);
        t->FieldByName("strName").SetAsString(QStringLiteral("New Vegetation %1").arg(id));
        t->Post();
    } catch (const std::exception& e) {
        // The appended row is cancelled so a half-filled record does not stay in insert state.
        o4::CancelIfEditing(t);
        o4::SayFailure("E1081", "TF3oVegetation.NewButtonClick", "The new plant could not be created.", e, this);
    }
    // The list is reread whether or not the append succeeded.
    RefreshControls();
}

void TF3oVegetation::DeleteButtonClick() {
    o4ui::TUserAction action(this);
    QString plant;
    try {
        TFO4Main& m = Main();
        o4db::TffTable& t = *m.ffTblVegetation;
        // With no current plant there is nothing to delete, and the list is only reread.
        if (t.Active() && !t.IsEmpty()) {
            const QString name = t.FieldByName("strName").AsString();
            plant = name;
            const QStringList users = LayersUsingPlant(m.CurrentTID, t.FieldByName("intVegetationID").AsInteger());
            if (!users.isEmpty()) {
                // The quotes in the message wrap the joined names, so two layers read "A", "B".
                const QString layers = users.join(QStringLiteral("\", \""));
                o4ui::MessageDlg(users.size() == 1
                                     ? QStringLiteral("The plant \"%1\" cannot be deleted: the layer \"%2\" uses it.")
                                           .arg(name, layers)
                                     : QStringLiteral("The plant \"%1\" cannot be deleted: the layers \"%2\" use it.")
                                           .arg(name, layers),
                                 o4ui::TMsgDlgType::mtError, o4ui::mbOK, this);
                return;
            }
            // No is the default answer, so Enter keeps the plant.
            if (o4ui::MessageDlg(QStringLiteral("Delete the plant \"%1\"?").arg(name),
                                 o4ui::TMsgDlgType::mtConfirmation, o4ui::mbYesNo, o4ui::mbNo, this) != o4ui::mrYes)
                return;
            t.Delete();
        }
        RefreshControls();
        // SelectLine suppresses the click handler, so the first line is made current explicitly
        // after the reread.
        if (VegetationList->count() > 0) {
            SelectLine(0);
            VegetationListClick();
        }
        ForceLimitedRedraw();
    } catch (const std::exception& e) {
        o4::SayFailure("E1090", "TF3oVegetation.DeleteButtonClick",
                       QStringLiteral("The plant \"%1\" could not be deleted; it is kept as it was.").arg(plant), e,
                       this);
    }
}

void TF3oVegetation::PickVegetationFile(const char* column, const QString& filter, const QString& defaultExt,
                                        bool bitmap, const char* code, const char* place) {
    try {
        TFO4Main& m = Main();
        // The preview follows the row's name, also one kept after a refused store.
        if (o4::StorePickedFile(m.ffTblVegetation.get(), column, m.ffTblMain->FieldByName("strVegetationDir").AsString(),
                                filter, defaultExt, "Vegetation file is not in Vegetation directory", code, place,
                                this) &&
            bitmap)
            DisplayVegetationImage();
    } catch (const std::exception& e) {
        o4::ReportError(code, place, ErrorText(e));
    }
}

void TF3oVegetation::FarFileButtonClick() {
    // The bitmap picker passes no default extension; the LS picker adds "ls".
    PickVegetationFile("strMidFarTreeBitmap", "Bitmaps (*.bmp)|*.bmp", QString(), true, "E1087",
                       "TF3oVegetation.FarFileButtonClick");
}

void TF3oVegetation::NearFileButtonClick() {
    PickVegetationFile("strNearTreeLS", "LParser (*.ls)|*.ls", "ls", false, "E1088",
                       "TF3oVegetation.NearFileButtonClick");
}

void TF3oVegetation::LoadColorsButtonClick() {
    o4db::TffTable* edited = nullptr;
    try {
        // With no current line there is no row to load into, so nothing happens.
        if (VegetationList->currentRow() < 0) return;
        o4ui::TFileDialogOptions o;
        o.Filter = ColorFilter;
        o.DefaultExt = "ini";
        o.MustExist = true;
        const QString file = o4ui::OpenFileDialog(o, this);
        if (file.isEmpty()) return;
        // The file's existence is checked before the ini is read, so a vanished file is reported
        // rather than read as all zeros.
        if (!QFileInfo(file).isFile()) throw std::runtime_error("the colour set file does not exist");
        const o4::TIniFile ini(file);
        o4db::TffTable& t = *Main().ffTblVegetation;
        t.Edit();
        // edited is set only once Edit has returned, so the handler below knows whether the row
        // was put into edit state.
        edited = &t;
        for (int k = 0; k < 16; ++k)
            t.FieldByName(ColorColumn(k)).SetAsInteger(ini.ReadInteger(PlantColors, QStringLiteral("Color%1").arg(k), 0));
        t.Post();
        ForceLimitedRedraw();
    } catch (const std::exception& e) {
        // A set the database refuses stays in the row with the plant's other
        // edits, shown by the swatches, to be posted again.
        const bool kept = edited && edited->State() == o4db::TDataSetState::dsEdit;
        if (edited) ForceLimitedRedraw();
        o4::SayFailure("E1085", "TF3oVegetation.LoadColorsButtonClick",
                       kept ? QStringLiteral("The colour set could not be stored. ") + o4::KeptChangeText()
                            : QStringLiteral("The colour set could not be loaded."),
                       e, this);
    }
}

void TF3oVegetation::SaveColorsButtonClick() {
    try {
        if (VegetationList->currentRow() < 0) return;
        o4ui::TFileDialogOptions o;
        o.Filter = ColorFilter;
        o.DefaultExt = "ini";
        o.MustExist = false;
        QString file = o4ui::SaveFileDialog(o, this);
        if (file.isEmpty()) return;
        // A name with no suffix gets ".ini": "greens" becomes "greens.ini".
        if (QFileInfo(file).suffix().isEmpty()) file += ".ini";
        // A missing folder is reported before the ini is opened for writing.
        if (!QFileInfo(QFileInfo(file).absolutePath()).isDir())
            throw std::runtime_error("the colour set's folder does not exist");
        o4::TIniFile ini(file);
        o4db::TffTable& t = *Main().ffTblVegetation;
        for (int k = 0; k < 16; ++k)
            if (!ini.WriteInteger(PlantColors, QStringLiteral("Color%1").arg(k), t.FieldByName(ColorColumn(k)).AsInteger()))
                throw std::runtime_error("the colour set file cannot be written");
    } catch (const std::exception& e) {
        o4::ReportError("E1086", "TF3oVegetation.SaveColorsButtonClick", ErrorText(e));
    }
}

void TF3oVegetation::ButtonCloseClick() {
    TFO4Main* m = TFO4Main::Instance();
    o4db::TffTable* t = m ? m->ffTblVegetation.get() : nullptr;
    // If the row cannot be posted, the dialog stays open.
    if (!o4::PostRowBeforeClose(t, "plant", "strName", "E1092", "TF3oVegetation.ButtonCloseClick", this)) return;
    done(o4ui::mrOk);
}
