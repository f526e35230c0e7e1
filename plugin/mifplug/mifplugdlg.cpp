// The MIF import dialog and the plugin's exports.
#include "mifplugdlg.h"

#include "Dialogs.h"
#include "Errors.h"
#include "EventPump.h"
#include "NumberEdit.h"
#include "StrStuff.h"
#include "Utility.h"
#include "WinReg.h"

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

// How the bytes of a MIF and its MID become text: the code page the MIF's
// Charset clause names. "Neutral" (or no clause) says nothing of the bytes:
// a line that is valid UTF-8 is read as such, any other as Windows Latin-1.
class TMifText {
public:
    explicit TMifText(const QString& charset) {
        const QByteArray codec = CodecOfCharset(charset);
        if (!codec.isEmpty()) m_named = QStringDecoder(codec.constData(), QStringDecoder::Flag::Stateless);
        if (!m_named.isValid()) {
            m_utf8 = true;
            m_named = QStringDecoder("windows-1252", QStringDecoder::Flag::Stateless);
        }
    }
    QString Decode(const QByteArray& bytes) {
        if (std::all_of(bytes.begin(), bytes.end(), [](char c) { return uchar(c) < 0x80; }))
            return QString::fromLatin1(bytes);
        if (m_utf8) {
            QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
            QString text = utf8(bytes);
            if (!utf8.hasError()) return text;
        }
        return m_named.isValid() ? m_named.decode(bytes) : QString::fromLatin1(bytes);
    }

private:
    // MapInfo's charset names and the code pages they stand for; empty for
    // "Neutral" and names not listed.
    static QByteArray CodecOfCharset(const QString& charset) {
        static const std::pair<const char*, const char*> names[] = {
            {"UTF-8", "UTF-8"},
            {"WINDOWSLATIN1", "windows-1252"},
            {"WINDOWSLATIN2", "windows-1250"},
            {"WINDOWSCYRILLIC", "windows-1251"},
            {"WINDOWSGREEK", "windows-1253"},
            {"WINDOWSTURKISH", "windows-1254"},
            {"WINDOWSHEBREW", "windows-1255"},
            {"WINDOWSARABIC", "windows-1256"},
            {"WINDOWSBALTICRIM", "windows-1257"},
            {"WINDOWSVIETNAMESE", "windows-1258"},
            {"WINDOWSTHAI", "windows-874"},
            {"WINDOWSJAPANESE", "Shift_JIS"},
            {"WINDOWSSIMPCHINESE", "GBK"},
            {"WINDOWSTRADCHINESE", "Big5"},
            {"WINDOWSKOREAN", "windows-949"},
            {"CODEPAGE437", "IBM437"},
            {"CODEPAGE850", "IBM850"},
        };
        const QString upper = charset.toUpper();
        for (const auto& [name, codec] : names)
            if (upper == QLatin1String(name)) return codec;
        // ISO8859_1 to ISO8859_15
        if (upper.startsWith(QLatin1String("ISO8859_"))) return "ISO-8859-" + upper.mid(8).toLatin1();
        return {};
    }

    QStringDecoder m_named;
    bool m_utf8 = false;
};

// One line at a time of a text file, line ends removed, decoded as the MIF's charset says.
class TMifLines {
public:
    TMifLines(const QString& fileName, const QString& charset) : m_file(fileName), m_text(charset) {}
    bool Open() { return m_file.open(QIODevice::ReadOnly); }
    bool Read(QString& line) {
        if (!m_file.isOpen() || m_file.atEnd()) return false;
        QByteArray bytes = m_file.readLine();
        while (bytes.endsWith('\n') || bytes.endsWith('\r')) bytes.chop(1);
        line = m_text.Decode(bytes);
        ++m_lineNumber;
        return true;
    }
    // One comma-separated record: a line break inside double quotes belongs
    // to the value, so the record goes on over the next line.
    bool ReadRecord(QString& record) {
        if (!Read(record)) return false;
        QString more;
        while (record.count(QLatin1Char('"')) % 2 != 0 && Read(more)) record += QLatin1Char('\n') + more;
        return true;
    }
    bool AtEnd() const { return !m_file.isOpen() || m_file.atEnd(); }
    // The number of the line read last, from 1.
    int64_t LineNumber() const { return m_lineNumber; }
    QString FileName() const { return QFileInfo(m_file.fileName()).fileName(); }

private:
    QFile m_file;
    TMifText m_text;
    int64_t m_lineNumber = 0;
};

// An object of the MIF that cannot be read; the text names the cause.
class EMifObject : public std::runtime_error {
public:
    explicit EMifObject(const QString& cause) : std::runtime_error(cause.toStdString()), Cause(cause) {}
    QString Cause;
};

namespace {

const QChar ProtectedComma(172);
const QString DataNotFound = QStringLiteral("E0113 Data section not found in MIF file");

// A coordinate that fits a Single; anything else counts as unreadable.
std::optional<double> Number(const QString& s) {
    try {
        const double v = ParseLocaleFloat(s);
        if (std::isfinite(v) && std::fabs(v) <= double(FLT_MAX)) return v;
    } catch (const EConvertError&) {
    }
    return std::nullopt;
}

std::optional<int64_t> Integer(const QString& s) {
    bool ok = false;
    const qlonglong v = s.trimmed().toLongLong(&ok);
    if (!ok) return std::nullopt;
    return int64_t(v);
}

QStringList Words(const QString& line) { return SplitString(line, QStringLiteral(" ")); }

QString WordAt(const QStringList& p, qsizetype i) { return i >= 0 && i < p.size() ? p[i] : QString(); }

void ErrorBox(const QString& text) { o4ui::MessageDlg(text, o4ui::TMsgDlgType::mtError, o4ui::mbOK); }

enum class TMifObject { None, Skipped, Point, Region, Polyline, Line };

// The object a line starts: only a keyword as the line's first word starts
// one. Clauses of objects (Pen, Brush, Symbol, Smooth, Center, a text's
// "Label Line ...") and quoted strings start nothing. Objects that are not
// imported still have their MID record; MapInfo writes rectangles as "Rect"
// and "Roundrect", so "RECT" keeps their records in step.
// The line's first word when it is a word of letters, else nothing.
QString Keyword(const QString& line) {
    const QString t = TrimText(line);
    qsizetype n = 0;
    while (n < t.size() && t[n].isLetter()) ++n;
    return n < t.size() && !t[n].isSpace() ? QString() : t.left(n);
}

TMifObject ObjectOf(const QString& line) {
    const QString first = Keyword(line).toUpper();
    if (first.isEmpty()) return TMifObject::None;
    if (first.contains(QLatin1String("ARC")) || first.contains(QLatin1String("TEXT")) ||
        first.contains(QLatin1String("RECT")) || first.contains(QLatin1String("ELLIPSE")))
        return TMifObject::Skipped;
    if (first.contains(QLatin1String("POINT"))) return TMifObject::Point;
    if (first == QLatin1String("REGION")) return TMifObject::Region;
    if (first == QLatin1String("PLINE")) return TMifObject::Polyline;
    if (first == QLatin1String("LINE")) return TMifObject::Line;
    return TMifObject::None;
}

// The name in the header's Charset clause ("Charset \"WindowsLatin1\""), empty without one.
QString MifCharset(const QString& fileName) {
    QFile f(fileName);
    if (!f.open(QIODevice::ReadOnly)) return {};
    while (!f.atEnd()) {
        const QString line = TrimText(QString::fromLatin1(f.readLine()));
        const QString upper = line.toUpper();
        if (upper == QLatin1String("DATA")) break;
        if (!upper.startsWith(QLatin1String("CHARSET"))) continue;
        QString name = TrimText(line.mid(7));
        name.remove(QLatin1Char('"'));
        return name;
    }
    return {};
}

// Reads lines until one, trimmed and upper-cased, is "DATA".
bool FindData(TMifLines& mif) {
    QString line;
    while (mif.Read(line))
        if (TrimText(line).toUpper() == QLatin1String("DATA")) return true;
    return false;
}

// The file beside BaseName with the extension in upper case, else in lower case.
QString Sibling(const QString& baseName, const QString& ext) {
    const QString upper = baseName + ext.toUpper();
    if (QFileInfo::exists(upper)) return upper;
    const QString lower = baseName + ext.toLower();
    return QFileInfo::exists(lower) ? lower : upper;
}

struct TBounds {
    double MinX = 2147483647.0, MinY = 2147483647.0, MaxX = -2147483647.0, MaxY = -2147483647.0;
    void Widen(std::optional<double> x, std::optional<double> y) {
        if (x) MinX = std::min(MinX, *x), MaxX = std::max(MaxX, *x);
        if (y) MinY = std::min(MinY, *y), MaxY = std::max(MaxY, *y);
    }
};

// The bounds twins of the imports: every readable coordinate widens the box.
void VertexBounds(TMifLines& mif, int64_t count, TBounds& b) {
    QString line;
    for (int64_t i = 0; i < count && mif.Read(line); ++i) {
        const QStringList p = Words(line);
        b.Widen(Number(WordAt(p, 0)), Number(WordAt(p, 1)));
    }
}

void PointBounds(const QString& line, TBounds& b) {
    const QStringList p = Words(line);
    b.Widen(Number(WordAt(p, 1)), Number(WordAt(p, 2)));
}

void LineBounds(const QString& line, TBounds& b) {
    const QStringList p = Words(line);
    b.Widen(Number(WordAt(p, 1)), Number(WordAt(p, 2)));
    b.Widen(Number(WordAt(p, 3)), Number(WordAt(p, 4)));
}

void RegionBounds(TMifLines& mif, const QString& line, TBounds& b) {
    const int64_t n = Integer(WordAt(Words(line), 1)).value_or(0);
    QString countLine;
    for (int64_t k = 0; k < n && mif.Read(countLine); ++k)
        VertexBounds(mif, Integer(countLine).value_or(0), b);
}

void PolylineBounds(TMifLines& mif, const QString& line, TBounds& b) {
    const QStringList w = Words(line);
    int64_t sections = 1;
    std::optional<int64_t> count;
    if (w.size() >= 2) {
        if (w[1].toUpper() == QLatin1String("MULTIPLE"))
            sections = Integer(WordAt(w, 2)).value_or(0);
        else
            count = Integer(w[1]).value_or(0);
    }
    QString countLine;
    for (int64_t k = 0; k < sections; ++k) {
        if (!count) {
            if (!mif.Read(countLine)) return;
            count = Integer(countLine).value_or(0);
        }
        VertexBounds(mif, *count, b);
        count.reset();
    }
}

QDoubleSpinBox* BoundsEdit(QWidget* parent) {
    auto* e = new o4ui::TNumberEdit(parent);
    e->setDecimals(5);
    e->setRange(-99999999.99999, 99999999.99999);
    e->setValue(0);
    return e;
}

QString General8(double v) { return QString::number(v, 'g', 8); }

// Plugin state between the exports.
TPluginCallbacks& Table() {
    static TPluginCallbacks table{};
    return table;
}

} // namespace

QStringList MidFields(const QString& record) {
    // Unlike SplitString, empty fields stay: they hold their column's place.
    QStringList fields = ProtectQuotedCommas(record).split(ProtectedComma, Qt::KeepEmptyParts);
    for (QString& f : fields)
        f = RemoveChar(RemoveChar(TrimText(f), QChar(7)), QChar(13)); // a quoted line break stays
    return fields;
}

QString ProtectQuotedCommas(const QString& record) {
    QString out = record;
    int quotes = 0;
    for (QChar& c : out) {
        if (c == QLatin1Char('"'))
            ++quotes;
        else if (c == QLatin1Char(',') && quotes % 2 == 0)
            c = ProtectedComma;
    }
    return out;
}

std::vector<TPluginVertex> ThinVertices(const std::vector<TPluginVertex>& v, double tolerance2) {
    if (v.size() <= 2) return v;
    std::vector<TPluginVertex> kept{v.front()};
    for (size_t i = 1; i + 1 < v.size(); ++i) {
        const double dx = double(v[i].X) - kept.back().X, dy = double(v[i].Y) - kept.back().Y;
        if (dx * dx + dy * dy > tolerance2) kept.push_back(v[i]);
    }
    kept.push_back(v.back());
    return kept;
}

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
    auto* fileLayout = new QGridLayout(fileGroup);
    fileLayout->addWidget(new QLabel(QStringLiteral("Mifplug MIF"), fileGroup), 0, 0);
    fileLayout->addWidget(MIFSourceEdit, 0, 1, 1, 3);
    fileLayout->addWidget(SHPFileButton, 0, 4);
    fileLayout->addWidget(new QLabel(QStringLiteral("Bounds coordinates"), fileGroup), 1, 0);
    fileLayout->addWidget(MIFminX, 1, 1);
    fileLayout->addWidget(MIFminY, 1, 2);
    fileLayout->addWidget(MIFmaxX, 1, 3);
    fileLayout->addWidget(MIFmaxY, 1, 4);
    fileLayout->addWidget(UseBoundsCheck, 2, 1);
    fileLayout->addWidget(new QLabel(QStringLiteral("Processing:"), fileGroup), 2, 2);
    fileLayout->addWidget(TallyLabel, 2, 3);

    auto* terrainGroup = new QGroupBox(QStringLiteral("OrovaleII Terrain"), this);
    TerrainCombo = new QComboBox(terrainGroup);
    auto* gridGroup = new QGroupBox(QStringLiteral("Landscape Grid Coordinates"), terrainGroup);
    LandscapeMinX = new QLabel(gridGroup);
    LandscapeMaxX = new QLabel(gridGroup);
    LandscapeMinY = new QLabel(gridGroup);
    LandscapeMaxY = new QLabel(gridGroup);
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
    ImportButton->setEnabled(false);
    ExitButton = new QPushButton(QStringLiteral("Exit"), actionGroup);
    auto* actionLayout = new QHBoxLayout(actionGroup);
    actionLayout->addWidget(new QLabel(QStringLiteral("Importing:"), actionGroup));
    actionLayout->addWidget(ImportCountEdit);
    actionLayout->addWidget(ImportButton);
    actionLayout->addWidget(ExitButton);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(fileGroup);
    layout->addWidget(terrainGroup);
    layout->addWidget(importGroup);
    layout->addWidget(actionGroup);
    layout->setSizeConstraint(QLayout::SetFixedSize);

    connect(SHPFileButton, &QPushButton::clicked, this, &TFMifplug::SHPFileButtonClick);
    connect(ImportButton, &QPushButton::clicked, this, &TFMifplug::ImportButtonClick);
    connect(ExitButton, &QPushButton::clicked, this, &QDialog::accept);
    connect(SelectColCombo, &QComboBox::activated, this, [this](int) { SelectColComboChange(); });
    // Return in a field must not open the file picker or start an import.
    o4ui::NoDefaultButton(this);
}

TFMifplug::~TFMifplug() = default;

void TFMifplug::FillFromHost() {
    const TPluginParameters& p = m_params;
    LandscapeMinX->setText(General8(p.GeoRefTopLeftX));
    LandscapeMinY->setText(General8(p.GeoRefTopLeftY));
    LandscapeMaxX->setText(General8(p.GeoRefBottomRightX));
    LandscapeMaxY->setText(General8(p.GeoRefBottomRightY));
    const double tol = std::max(std::fabs(p.GeoRefTopLeftX - p.GeoRefBottomRightX),
                                std::fabs(p.GeoRefTopLeftY - p.GeoRefBottomRightY)) / 400.0;
    ESBPosFloatEditTolerance->setValue(std::isfinite(tol) ? tol : 0);

    // The host counts its listed layers but names them by id: the ids are
    // found by asking for one id after another, however far apart they lie,
    // until every counted layer is found (the host counts one layer per id
    // of 0 and above).
    TerrainCombo->clear();
    m_layerIDs.clear();
    for (int64_t id = 0; int64_t(m_layerIDs.size()) < p.LayerCount && id <= INT32_MAX; ++id) {
        if (id % 4096 == 4095) TEventPump::Pump();
        TTerrainLayerInfo l{};
        if (!O2Call(m_table.PluginGetTerrainLayerInfo, int32_t(id), &l)) continue;
        if (l.LayerType != 0 && l.LayerType != 3 && l.LayerType != 4 && l.LayerType != 6) continue;
        l.LayerName[sizeof l.LayerName - 1] = '\0';
        TerrainCombo->addItem(QString::fromUtf8(l.LayerName));
        m_layerIDs.push_back(int32_t(id));
    }
    if (TerrainCombo->count() > 0) TerrainCombo->setCurrentIndex(0);
}

int32_t TFMifplug::ChosenLayerID() const {
    const int i = TerrainCombo->currentIndex();
    return i >= 0 && size_t(i) < m_layerIDs.size() ? m_layerIDs[size_t(i)] : -1;
}

void TFMifplug::BumpTally() {
    ++m_tally;
    TallyLabel->setText(QString::number(m_tally));
    TEventPump::Pump();
}

void TFMifplug::SHPFileButtonClick() {
    o4ui::TFileDialogOptions o;
    o.Filter = QStringLiteral("Mifplug Interface File (*.MIF)|*.mif");
    o.MustExist = true;
    const QString file = o4ui::OpenFileDialog(o, this);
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
            QFile probe(file);
            if (!probe.open(QIODevice::ReadOnly))
                return refuse(QStringLiteral("it cannot be opened (%1)").arg(probe.errorString()));
        }
        if (!HasDosLineEnds(file, 512)) {
            ErrorBox(QStringLiteral(
                "E0057 This file contains Unix end-of-line characters.  Please convert to DOS and retry"));
            return false;
        }
        m_tally = 0;
        m_charset = MifCharset(file);
        QString line;
        {
            TMifLines mif(file, m_charset);
            if (!mif.Open()) return refuse(QStringLiteral("it cannot be opened"));
            if (UseBoundsCheck->isChecked()) {
                while (mif.Read(line)) {
                    lineNumber = mif.LineNumber();
                    BumpTally();
                    const QString upper = line.toUpper();
                    const qsizetype at = upper.indexOf(QLatin1String("BOUNDS"));
                    if (at >= 0) {
                        try {
                            ReadBoundsClause(line.mid(at + 6));
                        } catch (const EConvertError&) {
                            return refuse(QStringLiteral("line %1 holds a Bounds clause without four numbers "
                                                         "(minimum x, minimum y, maximum x, maximum y)")
                                              .arg(lineNumber));
                        }
                        break;
                    }
                }
            } else {
                ScanDataBounds(mif);
            }
        }
        TMifLines mif(file, m_charset);
        if (!mif.Open()) return refuse(QStringLiteral("it cannot be opened"));
        QStringList columns;
        lineNumber = 0;
        while (mif.Read(line)) {
            lineNumber = mif.LineNumber();
            BumpTally();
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
        SelectColCombo->clear();
        SelectColCombo->addItem(QStringLiteral("Select All"));
        SelectColCombo->addItems(columns);
        SelectColCombo->setCurrentIndex(0);
        SelectValueCombo->clear();
        if (ObjectTypeComboBox->currentIndex() < 0) ObjectTypeComboBox->setCurrentIndex(0);
        return true;
    } catch (const std::exception& e) {
        return refuse(lineNumber > 0 ? QStringLiteral("reading stopped at line %1 (%2)").arg(lineNumber).arg(e.what())
                                     : QString::fromUtf8(e.what()));
    }
}

void TFMifplug::ReadBoundsClause(const QString& text) {
    QString t = text;
    for (QChar& c : t)
        if (c == QLatin1Char('(') || c == QLatin1Char(')') || c == QLatin1Char(',')) c = QLatin1Char(' ');
    const QStringList p = Words(t);
    if (p.size() < 4) throw EConvertError("bounds");
    QDoubleSpinBox* edits[] = {MIFminX, MIFminY, MIFmaxX, MIFmaxY};
    for (int i = 0; i < 4; ++i) edits[i]->setValue(ParseLocaleFloat(p[i]));
}

QStringList TFMifplug::ReadColumnNames(TMifLines& mif, const QString& text) {
    const auto n = Integer(text);
    if (!n) throw EConvertError("columns");
    QStringList names;
    QString line;
    for (int64_t i = 0; i < *n && mif.Read(line); ++i) {
        BumpTally();
        names << WordAt(Words(line), 0).toUpper();
    }
    return names;
}

void TFMifplug::ScanDataBounds(TMifLines& mif) {
    o4ui::TBusyCursor busy;
    TBounds b;
    if (!FindData(mif)) {
        ErrorBox(DataNotFound);
        return;
    }
    QString line;
    while (mif.Read(line)) {
        BumpTally();
        switch (ObjectOf(line)) {
        case TMifObject::Point: PointBounds(line, b); break;
        case TMifObject::Region: RegionBounds(mif, line, b); break;
        case TMifObject::Polyline: PolylineBounds(mif, line, b); break;
        case TMifObject::Line: LineBounds(line, b); break;
        case TMifObject::Skipped:
        case TMifObject::None: break;
        }
    }
    MIFminX->setValue(b.MinX);
    MIFminY->setValue(b.MinY);
    MIFmaxX->setValue(b.MaxX);
    MIFmaxY->setValue(b.MaxY);
}

QString TFMifplug::MidFileName() const {
    QString base = MIFSourceEdit->text();
    base.chop(3);
    return Sibling(base, QStringLiteral("MID"));
}

void TFMifplug::ImportButtonClick() {
    if (MIFSourceEdit->text().isEmpty()) return; // no file read, or the last one was refused
    ImportCountEdit->clear();
    O2Call(m_table.PluginGetTerrainLayerInfo, ChosenLayerID(), &m_layer);
    QString base = MIFSourceEdit->text();
    base.chop(3);
    try {
        ImportMIF(base);
    } catch (const EAssertionFailed& e) {
        ErrorBox(QString::fromUtf8(e.what()));
    }
}

bool TFMifplug::MatchesSelection(const QString& record) const {
    const int column = SelectColCombo->currentIndex();
    if (column <= 0) return true;
    const QStringList p = MidFields(record);
    const QVariant value = SelectValueCombo->currentData();
    const QString wanted = value.isValid() ? value.toString() : SelectValueCombo->currentText();
    return column - 1 < p.size() && p[column - 1] == wanted;
}

// An import that cannot go on: the status and the box say where and why.
void TFMifplug::StopImport(const QString& fileName, const QString& object, int64_t line, const QString& cause) {
    ImportCountEdit->setText(QStringLiteral("Stopped at line %1").arg(line));
    ErrorBox(QStringLiteral("The import stopped at the %1 object on line %2 of %3: %4. The objects before it "
                            "have been imported.")
                 .arg(object)
                 .arg(line)
                 .arg(fileName, cause));
}

void TFMifplug::ImportMIF(const QString& baseName) {
    o4ui::TBusyCursor busy;
    const double tol = ESBPosFloatEditTolerance->value();
    m_tolerance2 = tol * tol;
    TMifLines mif(Sibling(baseName, QStringLiteral("MIF")), m_charset);
    if (!mif.Open()) {
        ImportCountEdit->setText(QStringLiteral("Stopped"));
        ErrorBox(QStringLiteral("The MIF file %1 cannot be opened.").arg(mif.FileName()));
        return;
    }
    TMifLines mid(Sibling(baseName, QStringLiteral("MID")), m_charset);
    const bool haveMid = mid.Open();
    if (!FindData(mif)) {
        ImportCountEdit->setText(QStringLiteral("Stopped"));
        ErrorBox(DataNotFound);
        return;
    }
    const int type = ObjectTypeComboBox->currentIndex();
    auto nextRecord = [&] {
        QString record;
        if (haveMid) mid.ReadRecord(record);
        return record;
    };
    auto passes = [&](const QString& record) { return !haveMid || MatchesSelection(record); };
    QString line;
    int64_t counter = 0, objectLine = 0;
    QString object;
    try {
        while (mif.Read(line)) {
            ImportCountEdit->setText(QString::number(++counter));
            TEventPump::Pump();
            const TMifObject kind = ObjectOf(line);
            if (kind == TMifObject::None) continue;
            objectLine = mif.LineNumber();
            object = Keyword(line);
            const QString record = nextRecord();
            switch (kind) {
            case TMifObject::Point:
                if (type == 2) ImportPoint(line); // points are imported whatever the selection
                break;
            case TMifObject::Region:
                if (type == 0 && passes(record)) ImportRegion(mif, line);
                break;
            case TMifObject::Polyline:
                if (type == 1 && passes(record)) ImportPolyline(mif, line);
                break;
            case TMifObject::Line:
                if (type == 1 && passes(record)) ImportLine(line);
                break;
            case TMifObject::Skipped:
            case TMifObject::None: break;
            }
        }
    } catch (const EMifObject& e) {
        StopImport(mif.FileName(), object, objectLine, e.Cause);
        return;
    } catch (...) {
        StopImport(mif.FileName(), object, objectLine, QStringLiteral("it cannot be read"));
        return;
    }
    ImportCountEdit->setText(QStringLiteral("Completed"));
}

void TFMifplug::ImportPoint(const QString& line) {
    try {
        const QStringList p = Words(line);
        const auto x = Number(WordAt(p, 1)), y = Number(WordAt(p, 2));
        if (!x || !y) return;
        TModelRecord m{};
        m.LayerID = ChosenLayerID();
        m.X = float(*x);
        m.Y = float(*y);
        m.Size = float(m_layer.ModelDefaultSize);
        m.Rotation = float(m_layer.ModelDefaultRotation);
        O2Call(m_table.PluginAddModel, &m);
    } catch (...) {
    }
}

void TFMifplug::ImportLine(const QString& line) {
    const QStringList p = Words(line);
    double c[4];
    for (int i = 0; i < 4; ++i) {
        const auto v = Number(WordAt(p, i + 1));
        if (!v) throw EMifObject(QStringLiteral("its end points are not four numbers"));
        c[i] = *v;
    }
    TPluginVertex v[2] = {{float(c[0]), float(c[1])}, {float(c[2]), float(c[3])}};
    TPolygonRecord r{0, 0, ChosenLayerID(), 2, v};
    if (!O2Call(m_table.PluginAddLine, &r)) ErrorBox(QStringLiteral("Error adding line"));
}

// Why the vertex count of a polygon or section (Part, from 1) on the line just read is refused.
static QString CountCause(const TMifLines& mif, const QString& countLine, const QString& part, int64_t k) {
    return QStringLiteral("line %1 holds \"%2\" where the vertex count of its %3 %4 belongs")
        .arg(mif.LineNumber())
        .arg(TrimText(countLine).left(40), part)
        .arg(k);
}

// A file that ends inside an object's coordinates is malformed: the import
// ends rather than reading on past the end.
void TFMifplug::AddVertices(TMifLines& mif, int64_t count, int kind) {
    std::vector<TPluginVertex> v;
    QString line;
    for (int64_t i = 0; i < count; ++i) {
        if (!mif.Read(line))
            throw EMifObject(QStringLiteral("the file ends after %1 of its %2 vertices").arg(i).arg(count));
        const QStringList p = Words(line);
        v.push_back({float(Number(WordAt(p, 0)).value_or(0)), float(Number(WordAt(p, 1)).value_or(0))});
    }
    std::vector<TPluginVertex> kept = ThinVertices(v, m_tolerance2);
    TPolygonRecord r{0, 0, ChosenLayerID(), int32_t(kept.size()), kept.data()};
    if (kind == 0) {
        if (!O2Call(m_table.PluginAddPolygon, &r)) ErrorBox(QStringLiteral("Error adding polygon"));
    } else if (!O2Call(m_table.PluginAddLine, &r)) {
        ErrorBox(QStringLiteral("Error adding line"));
    }
}

void TFMifplug::ImportRegion(TMifLines& mif, const QString& line) {
    const int64_t n = Integer(WordAt(Words(line), 1)).value_or(0);
    QString countLine;
    for (int64_t k = 0; k < n; ++k) {
        if (!mif.Read(countLine))
            throw EMifObject(QStringLiteral("the file ends before its polygon %1 of %2").arg(k + 1).arg(n));
        const auto c = Integer(countLine);
        if (!c || *c > INT32_MAX) throw EMifObject(CountCause(mif, countLine, QStringLiteral("polygon"), k + 1));
        if (*c >= 1) AddVertices(mif, *c, 0);
    }
}

void TFMifplug::ImportPolyline(TMifLines& mif, const QString& line) {
    const QStringList w = Words(line);
    int64_t sections = 1;
    std::optional<int64_t> count;
    if (w.size() >= 2) {
        if (w[1].toUpper() == QLatin1String("MULTIPLE"))
            sections = Integer(WordAt(w, 2)).value_or(0);
        else
            count = Integer(w[1]).value_or(0);
    }
    QString countLine;
    for (int64_t k = 0; k < sections; ++k) {
        if (!count) {
            if (!mif.Read(countLine))
                throw EMifObject(QStringLiteral("the file ends before its section %1 of %2").arg(k + 1).arg(sections));
            count = Integer(countLine).value_or(0);
            if (*count > INT32_MAX) throw EMifObject(CountCause(mif, countLine, QStringLiteral("section"), k + 1));
        }
        if (*count > INT32_MAX)
            throw EMifObject(QStringLiteral("it counts more vertices than can be read (%1)").arg(*count));
        if (*count >= 1) AddVertices(mif, *count, 1);
        count.reset();
    }
}

void TFMifplug::SelectColComboChange() {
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
        std::set<QString> values;
        QString record;
        while (mid.ReadRecord(record)) {
            const QStringList p = MidFields(record);
            if (column - 1 < p.size()) values.insert(p[column - 1]);
        }
        // A value's line breaks are shown as marks, so the list keeps one line per value.
        for (const QString& v : values)
            SelectValueCombo->addItem(QString(v).replace(QLatin1Char('\n'), QChar(0x21B5)), v);
    } catch (const std::exception& e) {
        SelectValueCombo->clear();
        refuse(QStringLiteral("cannot be read after line %1 (%2)").arg(mid.LineNumber()).arg(e.what()));
    }
}

// ---------------------------------------------------------------- exports

void DescribePlugin(char* name, int32_t* version) {
    static const char caption[] = "Mifplug MIF import";
    if (name) std::memcpy(name, caption, sizeof caption);
    if (version) *version = PluginInterfaceVersion;
}

const TPluginCallbacks* InitPlugin(const TPluginCallbacks* table) {
    if (table) Table() = *table;
    return &Table();
}

int32_t RunPlugin() {
    const TPluginCallbacks& t = Table();
    if (!t.PluginGetParameters.Code) return 0;
    TPluginParameters p{};
    O2Call(t.PluginGetParameters, &p);
    if (p.LayerCount <= 0) {
        o4ui::ShowMessage(QStringLiteral("E0112 No terrain layers available for data to be imported into"));
        return 0;
    }
    auto dialog = std::make_unique<TFMifplug>(t, p);
    TWinRegistry registry;
    dialog->UseBoundsCheck->setChecked(registry.ReadBool(QStringLiteral("MifplugPlugin"),
                                                         QStringLiteral("UseBoundsCheck")));
    dialog->FillFromHost();
    o4ui::ExecDialog(*dialog);
    registry.WriteBool(QStringLiteral("MifplugPlugin"), QStringLiteral("UseBoundsCheck"),
                       dialog->UseBoundsCheck->isChecked());
    O2Call(t.PluginUpdateChildren);
    return 1;
}

} // namespace o4::mifplug
