// The interpolation tool of the map: filling a box from its heights, trend
// analysis and smoothing of the whole grid.
#include "DefNet.h"
#include "DefNetSupport.h"

#include "DelphiMath.h"
#include "EventPump.h"
#include "Gridder.h"
#include "Paths.h"
#include "interpolate.h"
#include "longprogress.h"

#include <QCheckBox>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QRadioButton>
#include <QSpinBox>
#include <QTextStream>

#include <array>
#include <cmath>
#include <cstring>
#include <limits>

namespace o4 {
using namespace defnet;

namespace {

// The gridding library holds one state per process.
bool g_gridding = false;

bool HasHeight(double h) { return h != GRID_NULL_HEIGHT; }

void CopyName(char (&target)[256], const QString& name) {
    const QByteArray bytes = QFile::encodeName(name);
    if (bytes.size() >= int(sizeof target)) throw EAbortInterpolation("E0018 Error creating temporary file");
    std::memcpy(target, bytes.constData(), size_t(bytes.size()) + 1);
}

template <size_t N>
void CopyFormat(char (&target)[N], const char* format) {
    std::strncpy(target, format, N - 1);
    target[N - 1] = 0;
}

// The mean of the heights present in the 3 x 3 block around P (P included),
// rounded, raised to MinHeight; GRID_NULL_HEIGHT when none is present.
double BlockMean(const THeightGrid& grid, QPoint p, int minHeight) {
    double sum = 0;
    int count = 0;
    for (int i = p.x() - 1; i <= p.x() + 1; ++i)
        for (int j = p.y() - 1; j <= p.y() + 1; ++j) {
            if (!grid.Contains(i, j)) continue;
            const double h = grid.Height(i, j);
            if (!HasHeight(h)) continue;
            sum += h;
            ++count;
        }
    if (count == 0) return GRID_NULL_HEIGHT;
    return std::max(double(Round(sum / count)), double(minHeight));
}

// Reads the whitespace-separated numbers of a file; false when it cannot be read.
bool ReadNumbers(const QString& fileName, std::vector<QByteArray>& words) {
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly)) return false;
    const QByteArray all = file.readAll();
    if (file.error() != QFileDevice::NoError) return false;
    words.clear();
    for (const QByteArray& w : all.simplified().split(' '))
        if (!w.isEmpty()) words.push_back(w);
    return true;
}

bool ToNumber(const QByteArray& word, double& value) {
    bool ok = false;
    value = word.toDouble(&ok);
    return ok && std::isfinite(value);
}

} // namespace

// The library's progress callback: 0 stops it.
int32_t InterCallBack() {
    try {
        TLongProgressDlg* dialog = CurrentLongProgress();
        if (!dialog || !dialog->KeepGoing) return 0;
        // Input is let through so that Cancel can be pressed; the progress
        // dialog is application-modal and the run refuses to start again.
        static QElapsedTimer clock;
        if (!clock.isValid() || clock.elapsed() >= 10) {
            clock.start();
            TEventPump::PumpWithInput();
        }
        dialog = CurrentLongProgress();
        return dialog && dialog->KeepGoing ? 1 : 0;
    } catch (...) {
        return 0;
    }
}

TInterpolateDlg& TDefineNet::InterpolateDialog() {
    if (!m_interpolateDlg) m_interpolateDlg = new TInterpolateDlg(this);
    return *m_interpolateDlg;
}

void TDefineNet::DoInterpolation(int32_t x, int32_t y) {
    TReentryGuard running(m_interpolating);
    if (!running) return;
    Guarded("DoInterpolation", [&] {
        BoxEnd = QPoint(x, y);
        TInterpolateDlg& d = InterpolateDialog();
        if (o4ui::ExecDialog(d) != QDialog::Accepted) return;
        const auto tl = CanvasToPointIndex(std::min(BoxStart.x(), BoxEnd.x()), std::min(BoxStart.y(), BoxEnd.y()));
        const auto br = CanvasToPointIndex(std::max(BoxStart.x(), BoxEnd.x()), std::max(BoxStart.y(), BoxEnd.y()));
        if (!tl || !br) return;
        InterpolationBox = QRect(*tl, *br);
        ClearUndoList();
        if (d.NearestRadio->isChecked()) {
            InterpolateBox();
        } else {
            if (d.TrendCheck->isChecked()) TrendAnalysis();
            if (d.SmoothingCheck->isChecked()) SmoothingTransform();
        }
        DrawTheBitmap(false, InterpolationBox);
        update();
    });
}

void TDefineNet::InterpolateBox() {
    const QRect box = InterpolationBox;
    if (box.width() == 1 && box.height() == 1) {
        o4ui::ShowMessage("E0016 Interpolation area too small");
        return;
    }
    if (g_gridding) return;
    TReentryGuard gridding(g_gridding);
    const QString folder = PrivateTempDir();
    const QString inName = folder + "~in.tmp", outName = folder + "~out.tmp";
    if (folder.isEmpty() || !ExportGrid(inName)) {
        QFile::remove(inName);
        o4ui::ShowMessage("E0018 Error creating temporary file");
        return;
    }
    TInterpolateDlg& d = InterpolateDialog();
    std::array<char, 121> errorText{};
    bool libraryStarted = false;
    {
        TLongProgressDlg progress(window());
        progress.setWindowTitle("Interpolation");
        progress.setWindowModality(Qt::ApplicationModal);
        progress.ActivityLabel->setText("Generating parameters");
        progress.KeepGoing = true;
        SetCurrentLongProgress(&progress);
        // Whatever happens below: the library released once, the dialog gone, no file left.
        struct TCleanup {
            bool& Started;
            QString In, Out;
            ~TCleanup() {
                if (Started) DoneGrid();
                SetCurrentLongProgress(nullptr);
                QFile::remove(In);
                QFile::remove(Out);
            }
        } cleanup{libraryStarted, inName, outName};
        progress.show();
        auto stage = [&](const char* text) {
            progress.ActivityLabel->setText(text);
            TEventPump::PumpWithInput();
        };
        auto check = [&] {
            if (errorText[0]) throw EAbortInterpolation(std::string(errorText.data()));
        };
        try {
            stage("Generating parameters");
            GridOptions options{};
            CopyName(options.DataFile, inName);
            CopyName(options.GridFile, outName);
            options.UseGradients = d.GradientCheck->isChecked() ? 1 : 0;
            options.NonFunctional = options.Density = options.TriangularGrid = 0;
            options.Columns = box.right() - box.left() + 1;
            options.Rows = box.bottom() - box.top() + 1;
            options.NonNegative = 0;
            options.ValueOnly = 1;
            options.SlopeAspect = options.Radians = 0;
            options.OptimiseSpeed = d.SpeedCheck->isChecked() ? 1 : 0;
            options.RowDirection = -1;
            options.Tautness1 = d.Taughtness1Spin->value();
            options.Tautness2 = d.Taughtness2Spin->value();
            options.XScale = options.YScale = options.ZScale = 1;
            options.XMin = CheckedMul(box.left(), 10);
            options.YMin = CheckedMul(box.top(), 10);
            options.XMax = CheckedMul(box.right(), 10);
            options.YMax = CheckedMul(box.bottom(), 10);
            options.XMargin = options.YMargin = 0;
            options.NullValue = int32_t(GRID_NULL_HEIGHT);
            options.Extrapolate = d.ExtrapolateCheck->isChecked() ? 1 : 0;
            options.Reserved = 0;
            CopyFormat(options.FormatXY, "%lf%lf%*s");
            CopyFormat(options.FormatXYZ, "%lf%lf%lf");
            CopyFormat(options.FormatValue, "%12.4f");
            CopyFormat(options.FormatValueAspectSlope, "%12.4f %8.3f %8.3f");
            CopyFormat(options.FormatXYZOut, "%12.4f %12.4f %12.4f");
            CopyFormat(options.FormatXYZAspectSlope, "%12.4f %12.4f %12.4f %8.3f %8.3f");

            InitGrid();
            libraryStarted = true;
            stage("Initializing");
            SetOptions(&options);
            errorText.fill(0);
            ReadData(errorText.data());
            check();
            if (options.UseGradients) {
                stage("Calculating gradients");
                Gradient(errorText.data(), InterCallBack);
                check();
            }
            if (progress.KeepGoing) {
                stage("Creating grid");
                MakeGrid(errorText.data(), InterCallBack);
                check();
            }
            if (progress.KeepGoing) {
                stage("Applying results");
                double low = 0, high = 0;
                if (!ImportGrid(outName, d.MinHeightSpin->value(), low, high))
                    throw EAbortInterpolation(("Unable to open grid file " + outName).toStdString());
                if (low < Grid.MinHeight || high > Grid.MaxHeight) UpdateHeightRange();
            }
        } catch (const EAbortInterpolation& e) {
            progress.hide();
            o4ui::ShowMessage(QString::fromLocal8Bit(e.what()).left(120));
        } catch (const std::exception& e) {
            progress.hide();
            o4ui::ShowMessage(errorText[0] ? QString::fromLocal8Bit(errorText.data()) : QString::fromLocal8Bit(e.what()));
        }
    }
}

bool TDefineNet::ExportGrid(const QString& fileName) {
    bool ok = false;
    Guarded("ExportGrid", [&] {
        QFile file(fileName);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) return;
        const QRect box = InterpolationBox;
        for (int j = box.top(); j <= box.bottom(); ++j)
            for (int i = box.left(); i <= box.right(); ++i) {
                const double h = Grid.At(i, j).Height;
                if (!HasHeight(h)) continue;
                const QByteArray line = QByteArray::number(int64_t(i) * 10) + ' ' + QByteArray::number(int64_t(j) * 10) +
                                        ' ' + QByteArray::number(h, 'g', 15) + '\n';
                if (file.write(line) != line.size()) return;
            }
        ok = file.flush();
    });
    return ok;
}

bool TDefineNet::ImportGrid(const QString& fileName, int32_t minHeight, double& min, double& max) {
    bool ok = false;
    Guarded("ImportGrid", [&] {
        min = std::numeric_limits<double>::infinity();
        max = -std::numeric_limits<double>::infinity();
        std::vector<QByteArray> words;
        if (!ReadNumbers(fileName, words)) return;
        const QRect box = InterpolationBox;
        size_t next = 0;
        for (int j = box.bottom(); j >= box.top(); --j)
            for (int i = box.left(); i <= box.right(); ++i) {
                double v = 0;
                if (next >= words.size() || !ToNumber(words[next++], v)) return;
                TGridPoint& point = Grid.At(i, j);
                AddUndoList({i, j, point.Height});
                if (HasHeight(point.Height)) continue;
                min = std::min(min, v);
                max = std::max(max, v);
                if (v != GRID_NULL_HEIGHT && v < minHeight) v = minHeight;
                point.Height = v;
            }
        ok = true;
    });
    return ok;
}

double TDefineNet::NearestHeight(QPoint p) const {
    double result = GRID_NULL_HEIGHT;
    Guarded("NearestHeight", [&] {
        const double own = Grid.At(p).Height;
        if (HasHeight(own)) {
            result = own;
            return;
        }
        result = BlockMean(Grid, p, m_interpolateDlg ? m_interpolateDlg->MinHeightSpin->value() : 0);
    });
    return result;
}

void TDefineNet::TrendAnalysis() {
    Guarded("TrendAnalysis", [&] {
        std::optional<TBusyCursor> cursor;
        cursor.emplace();
        // Points of each parity of column and row in turn: (odd, odd), (even, even), (even, odd), (odd, even).
        constexpr int passes[4][2] = {{1, 1}, {0, 0}, {0, 1}, {1, 0}};
        const int cols = Grid.NetSizeX(), rows = Grid.NetSizeY();
        int rounds = 0;
        bool unfilled = false;
        do {
            int count = 0;
            unfilled = false;
            for (const auto& parity : passes)
                for (int i = parity[0]; i < cols; i += 2)
                    for (int j = parity[1]; j < rows; j += 2) {
                        const double h = NearestHeight(QPoint(i, j));
                        if (HasHeight(h)) {
                            Grid.At(i, j).Height = h;
                            ++count;
                        } else {
                            unfilled = true;
                        }
                    }
            if (count < 100) {
                cursor.reset();
                o4ui::ShowMessage("E0019 Insuficient points for trend analysis");
                DrawTheBitmap(true);
                update();
                return;
            }
            ++rounds;
        } while (unfilled && rounds <= 1000);
        cursor.reset();
        DrawTheBitmap(true);
        update();
    });
}

double TDefineNet::DoSmooth(QPoint p) const {
    double result = GRID_NULL_HEIGHT;
    Guarded("DoSmooth", [&] {
        if (!HasHeight(Grid.At(p).Height)) return;
        result = BlockMean(Grid, p, m_interpolateDlg ? m_interpolateDlg->MinHeightSpin->value() : 0);
    });
    return result;
}

void TDefineNet::SmoothingTransform() {
    Guarded("SmoothingTransform", [&] {
        TBusyCursor cursor;
        const QString folder = PrivateTempDir();
        if (folder.isEmpty()) AssertFail("SmoothingTransform");
        const QString name = folder + "~smooth.tmp";
        struct TRemove {
            QString Name;
            ~TRemove() { QFile::remove(Name); }
        } remove{name};
        {
            QFile file(name);
            if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) AssertFail("SmoothingTransform");
            // Every mean is taken from the grid as it was: all are written before any is read back.
            for (int j = 0; j < Grid.NetSizeY(); ++j)
                for (int i = 0; i < Grid.NetSizeX(); ++i) {
                    const QByteArray line = QByteArray::number(DoSmooth(QPoint(i, j)), 'g', 17) + '\n';
                    if (file.write(line) != line.size()) AssertFail("SmoothingTransform");
                }
            if (!file.flush()) AssertFail("SmoothingTransform");
        }
        if (!ImportSmoothTemp(name)) AssertFail("SmoothingTransform");
    });
    DrawTheBitmap(true);
    update();
}

bool TDefineNet::ImportSmoothTemp(const QString& fileName) {
    bool ok = false;
    Guarded("ImportSmoothTemp", [&] {
        std::vector<QByteArray> words;
        if (!ReadNumbers(fileName, words)) return;
        const int cols = Grid.NetSizeX(), rows = Grid.NetSizeY();
        if (words.size() < size_t(cols) * rows) return;
        // All values checked first, so a short or damaged file leaves the grid as it was.
        std::vector<double> values(size_t(cols) * rows);
        for (size_t k = 0; k < values.size(); ++k)
            if (!ToNumber(words[k], values[k])) return;
        double low = std::numeric_limits<double>::infinity(), high = -low;
        size_t k = 0;
        for (int j = 0; j < rows; ++j)
            for (int i = 0; i < cols; ++i) {
                const double v = values[k++];
                Grid.At(i, j).Height = v;
                low = std::min(low, v);
                high = std::max(high, v);
            }
        if (!values.empty()) {
            Grid.MaxHeight = high;
            Grid.MinHeight = low;
        }
        ok = true;
    });
    return ok;
}

} // namespace o4
