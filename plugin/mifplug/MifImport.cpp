// The import of a MIF's objects, with the MID record of each, into the
// chosen terrain layer through the host's callbacks.
#include "plugin/mifplug/mifplugdlg.h"

#include "common/Errors.h"
#include "common/EventPump.h"
#include "common/Utility.h"
#include "platform/ui/Dialogs.h"
#include "plugin/mifplug/MifGrammar.h"

#include <QComboBox>
#include <QDoubleSpinBox>
#include <QLineEdit>

namespace o4::mifplug {

// Keeps the first and last vertex and each inner vertex whose squared distance from the last kept
// one exceeds tolerance2. For example, with tolerance2 1, the vertices (0,0), (0.5,0), (2,0),
// (2.2,0) become (0,0), (2,0), (2.2,0): 0.25 is not above 1, 4 is, and the last vertex is kept
// regardless.
std::vector<TPluginVertex> ThinVertices(const std::vector<TPluginVertex>& v, double tolerance2) {
    // Empty input and inputs of one or two vertices come back unchanged, since the ends are always
    // kept.
    if (v.size() <= 2) return v;
    std::vector<TPluginVertex> kept{v.front()};
    for (size_t i = 1; i + 1 < v.size(); ++i) {
        const double dx = double(v[i].X) - kept.back().X, dy = double(v[i].Y) - kept.back().Y;
        if (dx * dx + dy * dy > tolerance2) kept.push_back(v[i]);
    }
    kept.push_back(v.back());
    return kept;
}

bool TFMifplug::MatchesSelection(const QString& record) const {
    const int column = SelectColCombo->currentIndex();
    // Index 0 is the "Select All" entry and -1 means nothing is chosen; either way every record
    // passes.
    if (column <= 0) return true;
    const QStringList p = MidFields(record);
    const QVariant value = SelectValueCombo->currentData();
    // The item data holds the value with its line breaks, while the shown text has them replaced
    // by marks. The text is used only when the current item carries no data.
    const QString wanted = value.isValid() ? value.toString() : SelectValueCombo->currentText();
    // Fields are counted from 0 and columns from 1 after "Select All". A record too short to have
    // the column fails.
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
    // Squared once here, so ThinVertices compares squared distances without a square root.
    m_tolerance2 = tol * tol;
    TMifLines mif(Sibling(baseName, QStringLiteral("MIF")), m_charset);
    if (!mif.Open()) {
        ImportCountEdit->setText(QStringLiteral("Stopped"));
        ErrorBox(QStringLiteral("The MIF file %1 cannot be opened.").arg(mif.FileName()));
        return;
    }
    // The MID is optional. When it cannot be opened, records stay empty and every object passes
    // the selection.
    TMifLines mid(Sibling(baseName, QStringLiteral("MID")), m_charset);
    const bool haveMid = mid.Open();
    if (!FindData(mif)) {
        ImportCountEdit->setText(QStringLiteral("Stopped"));
        ErrorBox(DataNotFound);
        return;
    }
    const int type = ObjectTypeComboBox->currentIndex();
    // One record is read for each object the MIF starts, even for objects that are skipped or of
    // another type. This keeps the Nth record paired with the Nth object.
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
            // Counts lines read, not objects imported, and pumps events so the dialog stays
            // responsive during long files.
            ImportCountEdit->setText(QString::number(++counter));
            TEventPump::Pump();
            const TMifObject kind = ObjectOf(line);
            if (kind == TMifObject::None) continue;
            // Taken before the walk reads the object's vertex lines, so a stop names the line the
            // object starts on.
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
    // A point whose coordinates cannot be read, or whose addition throws, is dropped silently and
    // the import goes on.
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
        // Unlike a point, a line that cannot be read stops the whole import through ImportMIF's
        // handler.
        if (!v) throw EMifObject(QStringLiteral("its end points are not four numbers"));
        c[i] = *v;
    }
    // Coordinates are narrowed to float as the host's vertex takes them.
    TPluginVertex v[2] = {{float(c[0]), float(c[1])}, {float(c[2]), float(c[3])}};
    TPolygonRecord r{0, 0, ChosenLayerID(), 2, v};
    if (!O2Call(m_table.PluginAddLine, &r)) ErrorBox(QStringLiteral("Error adding line"));
}

// The section's vertices, thinned, handed over as one region (0) or line (1);
// a coordinate that cannot be read counts as 0.
void TFMifplug::AddVertices(const TMifSection& section, int kind) {
    std::vector<TPluginVertex> v;
    v.reserve(section.size());
    // The vector lives until the call returns, so kept.data() stays valid for the host's callback.
    for (const TMifVertex& p : section) v.push_back({float(p.X.value_or(0)), float(p.Y.value_or(0))});
    std::vector<TPluginVertex> kept = ThinVertices(v, m_tolerance2);
    TPolygonRecord r{0, 0, ChosenLayerID(), int32_t(kept.size()), kept.data()};
    if (kind == 0) {
        if (!O2Call(m_table.PluginAddPolygon, &r)) ErrorBox(QStringLiteral("Error adding polygon"));
    } else if (!O2Call(m_table.PluginAddLine, &r)) {
        ErrorBox(QStringLiteral("Error adding line"));
    }
}

void TFMifplug::ImportRegion(TMifLines& mif, const QString& line) {
    // Each polygon of the region is handed over as its own polygon record.
    WalkRegion(mif, line, [this](const TMifSection& section) { AddVertices(section, 0); });
}

void TFMifplug::ImportPolyline(TMifLines& mif, const QString& line) {
    WalkPolyline(mif, line, [this](const TMifSection& section) { AddVertices(section, 1); });
}

} // namespace o4::mifplug
