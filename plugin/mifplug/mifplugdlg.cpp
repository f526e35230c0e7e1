// The MIF import dialog: the file, its bounds and columns, the layer and
// the selection to import, and the scan of the data's bounds.
#include "plugin/mifplug/mifplugdlg.h"

#include "common/Errors.h"
#include "common/EventPump.h"
#include "common/StrStuff.h"
#include "common/Utility.h"
#include "common/WinReg.h"
#include "platform/ui/AccessibleNames.h"
#include "platform/ui/Dialogs.h"
#include "platform/ui/NumberEdit.h"
#include "plugin/mifplug/MifGrammar.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QFile>
#include <QFileInfo>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStringDecoder>
#include <QVBoxLayout>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <optional>
#include <set>

namespace o4::mifplug {

void ErrorBox(const QString& text) { o4ui::MessageDlg(text, o4ui::TMsgDlgType::mtError, o4ui::mbOK); }

namespace {

struct TBounds {
    // Start values lie outside any coordinate, so the first coordinate read replaces each one.
    // With nothing read, the edits receive these values clamped to their range.
    double MinX = 2147483647.0, MinY = 2147483647.0, MaxX = -2147483647.0, MaxY = -2147483647.0;
    // X and Y widen independently, and a missing coordinate leaves only its own axis unchanged.
    void Widen(std::optional<double> x, std::optional<double> y) {
        if (x) MinX = std::min(MinX, *x), MaxX = std::max(MaxX, *x);
        if (y) MinY = std::min(MinY, *y), MaxY = std::max(MaxY, *y);
    }
};

void PointBounds(const QString& line, TBounds& b) {
    const QStringList p = Words(line);
    // Words 1 and 2 are the point's X and Y after the keyword.
    b.Widen(Number(WordAt(p, 1)), Number(WordAt(p, 2)));
}

void LineBounds(const QString& line, TBounds& b) {
    const QStringList p = Words(line);
    // Both end points widen the bounds, as pairs of words 1–2 and 3–4.
    b.Widen(Number(WordAt(p, 1)), Number(WordAt(p, 2)));
    b.Widen(Number(WordAt(p, 3)), Number(WordAt(p, 4)));
}

QDoubleSpinBox* BoundsEdit(QWidget* parent) {
    auto* e = new o4ui::TNumberEdit(parent);
    e->setDecimals(5);
    e->setRange(-99999999.99999, 99999999.99999);
    e->setValue(0);
    return e;
}

// Eight significant digits, so 1234567.891 shows as "1234568" and larger values switch to exponent
// form.
QString General8(double v) { return QString::number(v, 'g', 8); }

} // namespace

TFMifplug::TFMifplug(const TPluginCallbacks& table, const TPluginParameters& params, QWidget* parent)
    : QDialog(parent), m_table(table), m_params(params) {
    setObjectName(QStringLiteral("FMifplug"));
    setWindowTitle(QStringLiteral("Mifplug Interface"));

    auto* fileGroup = new QGroupBox(QStringLiteral("Mifplug Interface File"), this);
    MIFSourceEdit = new QLineEdit(fileGroup);
    MIFSourceEdit->setReadOnly(true);
    SHPFileButton = new QPushButton(QStringLiteral("..."), fileGroup);
    MIFminX = BoundsEdit(fileGroup);
    MIFminY = BoundsEdit(fileGroup);
    MIFmaxX = BoundsEdit(fileGroup);
    MIFmaxY = BoundsEdit(fileGroup);
    UseBoundsCheck = new QCheckBox(QStringLiteral("Read Bounds clause"), fileGroup);
    TallyLabel = new QLabel(QStringLiteral("0"), fileGroup);
    // In a group Qt would name every field by the group's title.
    auto* mifLabel = new QLabel(QStringLiteral("Mifplug MIF"), fileGroup);
    o4ui::NameByLabel(mifLabel, MIFSourceEdit, SHPFileButton);
    MIFminX->setAccessibleName(QStringLiteral("Bounds minimum X"));
    MIFminY->setAccessibleName(QStringLiteral("Bounds minimum Y"));
    MIFmaxX->setAccessibleName(QStringLiteral("Bounds maximum X"));
    MIFmaxY->setAccessibleName(QStringLiteral("Bounds maximum Y"));
    // Each caption comes before what it tells of as a reader walks the group.
    auto* boundsLabel = new QLabel(QStringLiteral("Bounds coordinates"), fileGroup);
    boundsLabel->stackUnder(MIFminX);
    auto* processingLabel = new QLabel(QStringLiteral("Processing:"), fileGroup);
    o4ui::NameReadout(TallyLabel, processingLabel);
    auto* fileLayout = new QGridLayout(fileGroup);
    fileLayout->addWidget(mifLabel, 0, 0);
    fileLayout->addWidget(MIFSourceEdit, 0, 1, 1, 3);
    fileLayout->addWidget(SHPFileButton, 0, 4);
    fileLayout->addWidget(boundsLabel, 1, 0);
    fileLayout->addWidget(MIFminX, 1, 1);
    fileLayout->addWidget(MIFminY, 1, 2);
    fileLayout->addWidget(MIFmaxX, 1, 3);
    fileLayout->addWidget(MIFmaxY, 1, 4);
    fileLayout->addWidget(UseBoundsCheck, 2, 1);
    fileLayout->addWidget(processingLabel, 2, 2);
    fileLayout->addWidget(TallyLabel, 2, 3);

    auto* terrainGroup = new QGroupBox(QStringLiteral("OrovaleII Terrain"), this);
    TerrainCombo = new QComboBox(terrainGroup);
    auto* gridGroup = new QGroupBox(QStringLiteral("Landscape Grid Coordinates"), terrainGroup);
    LandscapeMinX = new QLabel(gridGroup);
    LandscapeMaxX = new QLabel(gridGroup);
    LandscapeMinY = new QLabel(gridGroup);
    LandscapeMaxY = new QLabel(gridGroup);
    gridGroup->setAccessibleName(gridGroup->title()); // not the title of the group around it
    o4ui::NameReadout(LandscapeMinX, QStringLiteral("Minimum X"));
    o4ui::NameReadout(LandscapeMaxX, QStringLiteral("Maximum X"));
    o4ui::NameReadout(LandscapeMinY, QStringLiteral("Minimum Y"));
    o4ui::NameReadout(LandscapeMaxY, QStringLiteral("Maximum Y"));
    auto* gridLayout = new QGridLayout(gridGroup);
    gridLayout->addWidget(LandscapeMinX, 0, 0);
    gridLayout->addWidget(LandscapeMaxX, 0, 1);
    gridLayout->addWidget(LandscapeMinY, 1, 0);
    gridLayout->addWidget(LandscapeMaxY, 1, 1);
    auto* terrainLayout = new QFormLayout(terrainGroup);
    terrainLayout->addRow(QStringLiteral("Use Layer"), TerrainCombo);
    terrainLayout->addRow(gridGroup);

    auto* importGroup = new QGroupBox(QStringLiteral("Import Data"), this);
    SelectColCombo = new QComboBox(importGroup);
    SelectValueCombo = new QComboBox(importGroup);
    ObjectTypeComboBox = new QComboBox(importGroup);
    ObjectTypeComboBox->addItems({QStringLiteral("Regions"), QStringLiteral("Lines and Polylines"),
                                  QStringLiteral("Points (vector model placement)")});
    // No object type is chosen until a file is read; ParseMIFFile then picks the first type.
    ObjectTypeComboBox->setCurrentIndex(-1);
    ESBPosFloatEditTolerance = new o4ui::TNumberEdit(importGroup);
    ESBPosFloatEditTolerance->setDecimals(5);
    ESBPosFloatEditTolerance->setRange(0, 1e12);
    auto* importLayout = new QFormLayout(importGroup);
    importLayout->addRow(QStringLiteral("Select"), SelectColCombo);
    importLayout->addRow(QStringLiteral("Value"), SelectValueCombo);
    importLayout->addRow(QStringLiteral("Object type"), ObjectTypeComboBox);
    importLayout->addRow(QStringLiteral("Point SpaceTolerance"), ESBPosFloatEditTolerance);

    auto* actionGroup = new QGroupBox(QStringLiteral("Action"), this);
    ImportCountEdit = new QLineEdit(actionGroup);
    ImportCountEdit->setReadOnly(true);
    ImportButton = new QPushButton(QStringLiteral("Import"), actionGroup);
    // Stays disabled until a file has been read without refusal.
    ImportButton->setEnabled(false);
    ExitButton = new QPushButton(QStringLiteral("Exit"), actionGroup);
    auto* actionLayout = new QHBoxLayout(actionGroup);
    auto* importing = new QLabel(QStringLiteral("Importing:"), actionGroup);
    o4ui::NameByLabel(importing, ImportCountEdit);
    actionLayout->addWidget(importing);
    actionLayout->addWidget(ImportCountEdit);
    actionLayout->addWidget(ImportButton);
    actionLayout->addWidget(ExitButton);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(fileGroup);
    layout->addWidget(terrainGroup);
    layout->addWidget(importGroup);
    layout->addWidget(actionGroup);
    // The dialog takes the size of its contents and cannot be resized.
    layout->setSizeConstraint(QLayout::SetFixedSize);

    connect(SHPFileButton, &QPushButton::clicked, this, &TFMifplug::SHPFileButtonClick);
    connect(ImportButton, &QPushButton::clicked, this, &TFMifplug::ImportButtonClick);
    connect(ExitButton, &QPushButton::clicked, this, &QDialog::accept);
    // Activated fires only on the user's choice, not when ParseMIFFile clears and refills the
    // list, so the value list is built only on demand.
    connect(SelectColCombo, &QComboBox::activated, this, [this](int) { SelectColComboChange(); });
    // Return in a field must not open the file picker or start an import.
    o4ui::NoDefaultButton(this);
    o4ui::LabelsBeforeFields(this);
}

TFMifplug::~TFMifplug() = default;

void TFMifplug::FillFromHost() {
    const TPluginParameters& p = m_params;
    LandscapeMinX->setText(General8(p.GeoRefTopLeftX));
    LandscapeMinY->setText(General8(p.GeoRefTopLeftY));
    LandscapeMaxX->setText(General8(p.GeoRefBottomRightX));
    LandscapeMaxY->setText(General8(p.GeoRefBottomRightY));
    // The default tolerance is the larger landscape extent divided by 400. For example, a
    // landscape 0 to 4000 wide and 0 to 2000 high gives 10.
    const double tol = std::max(std::fabs(p.GeoRefTopLeftX - p.GeoRefBottomRightX),
                                std::fabs(p.GeoRefTopLeftY - p.GeoRefBottomRightY)) / 400.0;
    // A non-finite result, from infinite or NaN bounds, falls back to 0, which keeps every vertex.
    ESBPosFloatEditTolerance->setValue(std::isfinite(tol) ? tol : 0);

    // The host counts its listed layers but names them by id: the ids are
    // found by asking for one id after another, however far apart they lie,
    // until every counted layer is found (the host counts one layer per id
    // of 0 and above).
    TerrainCombo->clear();
    m_layerIDs.clear();
    for (int64_t id = 0; int64_t(m_layerIDs.size()) < p.LayerCount && id <= INT32_MAX; ++id) {
        // Events are pumped every 4096 ids so the dialog stays responsive during a long search.
        if (id % 4096 == 4095) TEventPump::Pump();
        TTerrainLayerInfo l{};
        // An id the host refuses holds no layer and is passed over.
        if (!O2Call(m_table.PluginGetTerrainLayerInfo, int32_t(id), &l)) continue;
        // Only layers of types 0, 3, 4 and 6 are listed, and only their ids enter m_layerIDs.
        if (l.LayerType != 0 && l.LayerType != 3 && l.LayerType != 4 && l.LayerType != 6) continue;
        // Terminated in its last byte, so a name that fills the buffer still ends before the
        // buffer does.
        l.LayerName[sizeof l.LayerName - 1] = '\0';
        TerrainCombo->addItem(QString::fromUtf8(l.LayerName));
        m_layerIDs.push_back(int32_t(id));
    }
    if (TerrainCombo->count() > 0) TerrainCombo->setCurrentIndex(0);
}

int32_t TFMifplug::ChosenLayerID() const {
    const int i = TerrainCombo->currentIndex();
    // Returns -1 when no layer is chosen or the index falls outside the listed ids.
    return i >= 0 && size_t(i) < m_layerIDs.size() ? m_layerIDs[size_t(i)] : -1;
}

void TFMifplug::BumpTally() {
    ++m_tally;
    TallyLabel->setText(QString::number(m_tally));
    // Pumps events so the tally shows during a long read.
    TEventPump::Pump();
}

void TFMifplug::SHPFileButtonClick() {
    o4ui::TFileDialogOptions o;
    o.Filter = QStringLiteral("Mifplug Interface File (*.MIF)|*.mif");
    o.MustExist = true;
    const QString file = o4ui::OpenFileDialog(o, this);
    // A cancelled dialog leaves the earlier file and its state as they were.
    if (file.isEmpty()) return;
    MIFSourceEdit->setText(file);
    if (!ParseMIFFile()) {
        // Nothing of an earlier file may be imported in the refused one's name.
        MIFSourceEdit->clear();
        SelectColCombo->clear();
        SelectValueCombo->clear();
        ImportButton->setEnabled(false);
        return;
    }
    ImportButton->setEnabled(true);
}

bool TFMifplug::ParseMIFFile() {
    const QString file = MIFSourceEdit->text();
    const QString name = QFileInfo(file).fileName();
    // A file that cannot be read is told in words: which file, which line, what.
    auto refuse = [&](const QString& cause) {
        ErrorBox(QStringLiteral("The MIF file %1 cannot be read: %2.").arg(name, cause));
        return false;
    };
    int64_t lineNumber = 0; // of the line read last
    try {
        {
            // Opened only to learn whether the file can be read, and to report the system's reason
            // if not; it is closed at the end of the block.
            QFile probe(file);
            if (!probe.open(QIODevice::ReadOnly))
                return refuse(QStringLiteral("it cannot be opened (%1)").arg(probe.errorString()));
        }
        // A file that HasDosLineEnds rejects is refused before anything else is read.
        if (!HasDosLineEnds(file, 512)) {
            ErrorBox(QStringLiteral(
                "E0057 This file contains Unix end-of-line characters.  Please convert to DOS and retry"));
            return false;
        }
        // The tally counts lines over both passes that follow.
        m_tally = 0;
        // The charset is read first, since both passes, the import and the MID decode with it.
        m_charset = MifCharset(file);
        QString line;
        {
            TMifLines mif(file, m_charset);
            if (!mif.Open()) return refuse(QStringLiteral("it cannot be opened"));
            // With the box checked, the first "BOUNDS" found anywhere on a line, in any case,
            // gives the bounds. Without a Bounds line, the edits keep their earlier values.
            if (UseBoundsCheck->isChecked()) {
                while (mif.Read(line)) {
                    lineNumber = mif.LineNumber();
                    BumpTally();
                    const QString upper = line.toUpper();
                    const qsizetype at = upper.indexOf(QLatin1String("BOUNDS"));
                    if (at >= 0) {
                        try {
                            // Six letters are skipped, so only the text after the keyword is
                            // parsed.
                            ReadBoundsClause(line.mid(at + 6));
                        } catch (const EConvertError&) {
                            return refuse(QStringLiteral("line %1 holds a Bounds clause without four numbers "
                                                         "(minimum x, minimum y, maximum x, maximum y)")
                                              .arg(lineNumber));
                        }
                        // Only the first Bounds clause is read.
                        break;
                    }
                }
            } else {
                ScanDataBounds(mif);
            }
        }
        // The second pass reads the file again from its first line, whatever the first pass
        // consumed.
        TMifLines mif(file, m_charset);
        if (!mif.Open()) return refuse(QStringLiteral("it cannot be opened"));
        QStringList columns;
        lineNumber = 0;
        while (mif.Read(line)) {
            lineNumber = mif.LineNumber();
            BumpTally();
            // Skips the seven letters of "COLUMNS" and reads the count after them. The names are
            // the lines that follow, read from the same file.
            const qsizetype at = line.toUpper().indexOf(QLatin1String("COLUMNS"));
            if (at >= 0) {
                try {
                    columns = ReadColumnNames(mif, line.mid(at + 7));
                } catch (const EConvertError&) {
                    return refuse(QStringLiteral("line %1 holds a Columns clause without the number of columns")
                                      .arg(lineNumber));
                }
                break;
            }
        }
        // Without a Columns clause, the list holds only "Select All".
        SelectColCombo->clear();
        SelectColCombo->addItem(QStringLiteral("Select All"));
        SelectColCombo->addItems(columns);
        SelectColCombo->setCurrentIndex(0);
        SelectValueCombo->clear();
        if (ObjectTypeComboBox->currentIndex() < 0) ObjectTypeComboBox->setCurrentIndex(0);
        return true;
    } catch (const std::exception& e) {
        // A failure during a pass names the last line read, and one before any line gives just the
        // message.
        return refuse(lineNumber > 0 ? QStringLiteral("reading stopped at line %1 (%2)").arg(lineNumber).arg(e.what())
                                     : QString::fromUtf8(e.what()));
    }
}

void TFMifplug::ReadBoundsClause(const QString& text) {
    QString t = text;
    // Parentheses and commas become spaces. For example, " (0,0) (100,50)" gives the words 0 0 100
    // 50, so minX 0, minY 0, maxX 100 and maxY 50. Words after the fourth are ignored.
    for (QChar& c : t)
        if (c == QLatin1Char('(') || c == QLatin1Char(')') || c == QLatin1Char(',')) c = QLatin1Char(' ');
    const QStringList p = Words(t);
    if (p.size() < 4) throw EConvertError("bounds");
    QDoubleSpinBox* edits[] = {MIFminX, MIFminY, MIFmaxX, MIFmaxY};
    for (int i = 0; i < 4; ++i) edits[i]->setValue(ParseLocaleFloat(p[i]));
}

QStringList TFMifplug::ReadColumnNames(TMifLines& mif, const QString& text) {
    // A count that cannot be read is raised as EConvertError, which ParseMIFFile turns into a
    // refusal naming the line.
    const auto n = Integer(text);
    if (!n) throw EConvertError("columns");
    QStringList names;
    QString line;
    // Stops at the count or at the end of the file, so a short file gives fewer names. A count of
    // 0 or less gives none.
    for (int64_t i = 0; i < *n && mif.Read(line); ++i) {
        BumpTally();
        // The first word of each line, upper-cased, is the column's name.
        names << WordAt(Words(line), 0).toUpper();
    }
    return names;
}

void TFMifplug::ScanDataBounds(TMifLines& mif) {
    o4ui::TBusyCursor busy;
    TBounds b;
    // Without a Data line, the error is shown and the edits keep their values.
    if (!FindData(mif)) {
        ErrorBox(DataNotFound);
        return;
    }
    const auto widen = [&b](const TMifSection& section) {
        // Vertices with a coordinate that cannot be read widen only the other axis.
        for (const TMifVertex& v : section) b.Widen(v.X, v.Y);
    };
    QString line;
    try {
        while (mif.Read(line)) {
            BumpTally();
            switch (ObjectOf(line)) {
            case TMifObject::Point: PointBounds(line, b); break;
            // Region and Pline lines are read by the same walk the import uses, so both consume
            // the same vertex lines.
            case TMifObject::Region: WalkRegion(mif, line, widen); break;
            case TMifObject::Polyline: WalkPolyline(mif, line, widen); break;
            case TMifObject::Line: LineBounds(line, b); break;
            case TMifObject::Skipped:
            case TMifObject::None: break;
            }
        }
    } catch (const EMifObject&) {
        // The import stops at an object it cannot read: the bounds are those
        // of the objects before it.
    }
    MIFminX->setValue(b.MinX);
    MIFminY->setValue(b.MinY);
    MIFmaxX->setValue(b.MaxX);
    MIFmaxY->setValue(b.MaxY);
}

QString TFMifplug::MidFileName() const {
    QString base = MIFSourceEdit->text();
    // Removes the three letters of the extension but keeps the dot. For example, "roads.MIF"
    // becomes "roads.", and Sibling adds "MID" or "mid".
    base.chop(3);
    return Sibling(base, QStringLiteral("MID"));
}

void TFMifplug::ImportButtonClick() {
    if (MIFSourceEdit->text().isEmpty()) return; // no file read, or the last one was refused
    ImportCountEdit->clear();
    // The chosen layer's defaults are fetched into m_layer here, for ImportPoint's model size and
    // rotation.
    O2Call(m_table.PluginGetTerrainLayerInfo, ChosenLayerID(), &m_layer);
    QString base = MIFSourceEdit->text();
    base.chop(3);
    try {
        ImportMIF(base);
    } catch (const EAssertionFailed& e) {
        // Only this exception reaches here; ImportMIF reports its own stops.
        ErrorBox(QString::fromUtf8(e.what()));
    }
}

void TFMifplug::SelectColComboChange() {
    // Cleared first, so "Select All" leaves the value list empty.
    SelectValueCombo->clear();
    const int column = SelectColCombo->currentIndex();
    if (column <= 0) return;
    o4ui::TBusyCursor busy;
    const QString fileName = MidFileName();
    // Without a MID file there is no value list; one that is there but cannot be read is told.
    auto refuse = [&](const QString& cause) {
        ErrorBox(QStringLiteral("The values of column %1 cannot be listed: the MID file %2 %3.")
                     .arg(SelectColCombo->currentText(), QFileInfo(fileName).fileName(), cause));
    };
    TMifLines mid(fileName, m_charset);
    if (!mid.Open()) {
        if (QFileInfo::exists(fileName)) refuse(QStringLiteral("cannot be opened"));
        return;
    }
    try {
        // A set keeps each value once and lists the values in sorted order.
        std::set<QString> values;
        QString record;
        while (mid.ReadRecord(record)) {
            const QStringList p = MidFields(record);
            // Records with too few fields add no value.
            if (column - 1 < p.size()) values.insert(p[column - 1]);
        }
        // A value's line breaks are shown as marks, so the list keeps one line per value.
        for (const QString& v : values)
            SelectValueCombo->addItem(QString(v).replace(QLatin1Char('\n'), QChar(0x21B5)), v);
    } catch (const std::exception& e) {
        // A read that fails partway lists no values at all.
        SelectValueCombo->clear();
        refuse(QStringLiteral("cannot be read after line %1 (%2)").arg(mid.LineNumber()).arg(e.what()));
    }
}

} // namespace o4::mifplug
