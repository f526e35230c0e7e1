// The interpolation tool of the map: filling a box from its heights, trend
// analysis and smoothing of the whole grid.
#include "heightfield/map/DefNet.h"
#include "heightfield/map/DefNetSupport.h"

#include "common/DelphiMath.h"
#include "common/EventPump.h"
#include "common/Paths.h"
#include "gridder/Gridder.h"
#include "heightfield/map/interpolate.h"
#include "heightfield/map/longprogress.h"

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
#include <functional>
#include <limits>
#include <optional>
#include <thread>

namespace o4 {
using namespace defnet;

namespace {

// The gridding library holds one state per process.
bool g_gridding = false;

bool HasHeight(double h) { return h != GRID_NULL_HEIGHT; }

// The encoded name must fit with its terminator in 256 bytes, else the run aborts. The copy
// includes the terminating zero that QByteArray keeps after its data.
void CopyName(char (&target)[256], const QString& name) {
    const QByteArray bytes = QFile::encodeName(name);
    if (bytes.size() >= int(sizeof target)) throw EAbortInterpolation("E0018 Error creating temporary file");
    std::memcpy(target, bytes.constData(), size_t(bytes.size()) + 1);
}

template <size_t N>
void CopyFormat(char (&target)[N], const char* format) {
    // Longer formats are cut to N - 1 characters and always terminated.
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
    // Heights 10, 11 and 13 with six null points give 11.33, rounded to 11; with a MinHeight of 12
    // the result is 12.
    return std::max(double(Round(sum / count)), double(minHeight));
}

// The lowest height of the grid rounded down into Low..High; 0 without heights.
int LowestHeightFloor(const THeightGrid& grid, int low, int high) {
    double lowest = std::numeric_limits<double>::infinity();
    for (int c = 0; c < grid.NetSizeX(); ++c) {
        const TGridPoint* column = grid.ColumnData(c);
        for (int r = 0; r < grid.NetSizeY(); ++r)
            if (HasHeight(column[r].Height)) lowest = std::min(lowest, column[r].Height);
    }
    // A lowest height of -3.7 gives -4 if that is within the range. A grid without heights gives
    // 0, clamped into the range.
    if (!std::isfinite(lowest)) return std::clamp(0, low, high);
    return int(std::clamp(std::floor(lowest), double(low), double(high)));
}

// Set through SetSmoothingThreads.
int g_smoothThreads = 0; // 0: every core

int SmoothThreadCount() {
    if (g_smoothThreads > 0) return g_smoothThreads;
    return int(std::max(1u, std::thread::hardware_concurrency()));
}

// Calls Work(first, last) on column ranges split over the threads; the first
// failure is raised again on the calling thread.
void ForColumns(int columns, const std::function<void(int, int)>& work) {
    // Never more threads than columns, so each thread gets at least one column: 8 threads for 3
    // columns become 3.
    const int threads = std::clamp(SmoothThreadCount(), 1, std::max(columns, 1));
    if (threads == 1) {
        work(0, columns);
        return;
    }
    std::vector<std::thread> pool;
    std::vector<std::exception_ptr> failures(static_cast<size_t>(threads));
    for (int t = 0; t < threads; ++t) {
        // An even split with the remainder spread: 10 columns over 3 threads give [0,3), [3,6),
        // [6,10). The 64-bit product cannot overflow.
        const int first = int(int64_t(columns) * t / threads), last = int(int64_t(columns) * (t + 1) / threads);
        pool.emplace_back([&, t, first, last] {
            try {
                work(first, last);
            } catch (...) {
                // Kept per thread, since an exception cannot leave a std::thread by itself.
                failures[size_t(t)] = std::current_exception();
            }
        });
    }
    // All threads are joined before any rethrow, as they hold work and failures by reference. The
    // failure rethrown is the lowest-numbered thread's, not the earliest in time.
    for (std::thread& th : pool) th.join();
    for (const std::exception_ptr& f : failures)
        if (f) std::rethrow_exception(f);
}

// The progress dialog of trend analysis and smoothing; events are processed
// at most every 50 ms so the work is not slowed by them.
class TToolProgress {
public:
    // Shown application-modal, with events pumped once so it appears before the work starts.
    TToolProgress(QWidget* owner, const char* activity) : m_dialog(owner) {
        m_dialog.setWindowTitle(activity);
        m_dialog.setWindowModality(Qt::ApplicationModal);
        m_dialog.ActivityLabel->setText(activity);
        m_activity = activity;
        m_dialog.show();
        m_clock.start();
        TEventPump::PumpWithInput();
    }
    // False once Cancel was pressed.
    bool Step(int percent) {
        // The label and events are updated at most every 50 ms, but KeepGoing is read on every
        // call.
        if (m_clock.elapsed() >= 50) {
            m_clock.start();
            m_dialog.ActivityLabel->setText(QString("%1 %2%").arg(m_activity).arg(std::clamp(percent, 0, 100)));
            TEventPump::PumpWithInput();
        }
        return m_dialog.KeepGoing;
    }
    void Hide() { m_dialog.hide(); }

private:
    TLongProgressDlg m_dialog;
    QString m_activity;
    QElapsedTimer m_clock;
};

// Reads the whitespace-separated numbers of a file; false when it cannot be read.
bool ReadNumbers(const QString& fileName, std::vector<QByteArray>& words) {
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly)) return false;
    const QByteArray all = file.readAll();
    if (file.error() != QFileDevice::NoError) return false;
    words.clear();
    // simplified turns any run of whitespace into one space. An empty file gives no words and
    // still returns true.
    for (const QByteArray& w : all.simplified().split(' '))
        if (!w.isEmpty()) words.push_back(w);
    return true;
}

bool ToNumber(const QByteArray& word, double& value) {
    bool ok = false;
    value = word.toDouble(&ok);
    // Infinite and NaN values are refused.
    return ok && std::isfinite(value);
}

} // namespace

// The library's progress callback: 0 stops it.
int32_t InterCallBack() {
    try {
        TLongProgressDlg* dialog = CurrentLongProgress();
        // A run without a dialog, or after Cancel, stops at once.
        if (!dialog || !dialog->KeepGoing) return 0;
        // Input is let through so that Cancel can be pressed; the progress
        // dialog is application-modal and the run refuses to start again.
        static QElapsedTimer clock;
        // The static clock is shared by every call, so events are pumped at most every 10 ms.
        if (!clock.isValid() || clock.elapsed() >= 10) {
            clock.start();
            TEventPump::PumpWithInput();
        }
        // Read again, because pumping events may have changed the current dialog or its KeepGoing.
        dialog = CurrentLongProgress();
        return dialog && dialog->KeepGoing ? 1 : 0;
    } catch (...) {
        return 0;
    }
}

TInterpolateDlg& TDefineNet::InterpolateDialog() {
    // Created once; its settings carry over between runs.
    if (!m_interpolateDlg) m_interpolateDlg = new TInterpolateDlg(this);
    return *m_interpolateDlg;
}

void TDefineNet::DoInterpolation(int32_t x, int32_t y) {
    // A second entry while a run is active, for example from pumped events, returns at once.
    TReentryGuard running(m_interpolating);
    if (!running) return;
    Guarded("DoInterpolation", [&] {
        // StartBox gave the first corner; this position gives the other.
        BoxEnd = QPoint(x, y);
        TInterpolateDlg& d = InterpolateDialog();
        // The minimum starts at the grid's lowest height, so a run with the
        // defaults raises nothing that is already there.
        d.MinHeightSpin->setValue(LowestHeightFloor(Grid, d.MinHeightSpin->minimum(), d.MinHeightSpin->maximum()));
        if (o4ui::ExecDialog(d) != QDialog::Accepted) return;
        const auto tl = CanvasToPointIndex(std::min(BoxStart.x(), BoxEnd.x()), std::min(BoxStart.y(), BoxEnd.y()));
        const auto br = CanvasToPointIndex(std::max(BoxStart.x(), BoxEnd.x()), std::max(BoxStart.y(), BoxEnd.y()));
        if (!tl || !br) return;
        // The box in grid indexes, read by ExportGrid, ImportGrid and the redraw below.
        InterpolationBox = QRect(*tl, *br);
        ClearUndoList();
        // Nearest runs the gridding library on the box. Otherwise trend analysis and smoothing,
        // each if checked, work on the whole grid.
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
    // A box of one point is refused.
    if (box.width() == 1 && box.height() == 1) {
        o4ui::ShowMessage("E0016 Interpolation area too small");
        return;
    }
    // With a gridding run already in progress, this returns silently.
    if (g_gridding) return;
    TReentryGuard gridding(g_gridding);
    const QString folder = PrivateTempDir();
    const QString inName = folder + "~in.tmp", outName = folder + "~out.tmp";
    // A partly written input file is removed.
    if (folder.isEmpty() || !ExportGrid(inName)) {
        QFile::remove(inName);
        o4ui::ShowMessage("E0018 Error creating temporary file");
        return;
    }
    TInterpolateDlg& d = InterpolateDialog();
    // The library writes its error text here; 121 bytes hold 120 characters and the terminator.
    std::array<char, 121> errorText{};
    bool libraryStarted = false;
    {
        // Block scope, so the cleanup runs before the progress dialog is destroyed. Declared after
        // the dialog, the cleanup is destroyed first and deregisters the dialog while it still
        // exists.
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
                // DoneGrid only after InitGrid has run.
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
            // Any text in the buffer means a library stage failed. It becomes an exception, so one
            // path handles both kinds of failure.
            if (errorText[0]) throw EAbortInterpolation(std::string(errorText.data()));
        };
        try {
            stage("Generating parameters");
            GridOptions options{};
            CopyName(options.DataFile, inName);
            CopyName(options.GridFile, outName);
            options.UseGradients = d.GradientCheck->isChecked() ? 1 : 0;
            options.NonFunctional = options.Density = options.TriangularGrid = 0;
            // An inclusive box: left 4 and right 9 give 6 columns.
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
            // Ten units per grid index, as ExportGrid writes the points.
            options.XMin = CheckedMul(box.left(), 10);
            options.YMin = CheckedMul(box.top(), 10);
            options.XMax = CheckedMul(box.right(), 10);
            options.YMax = CheckedMul(box.bottom(), 10);
            // One point of margin, so heights on the box's own edge are read (the
            // library keeps points strictly inside its widened window only).
            options.XMargin = options.YMargin = 10;
            options.NullValue = int32_t(GRID_NULL_HEIGHT);
            options.Extrapolate = d.ExtrapolateCheck->isChecked() ? 1 : 0;
            options.Reserved = 0;
            // Reads two numbers and skips the rest of the line.
            CopyFormat(options.FormatXY, "%lf%lf%*s");
            CopyFormat(options.FormatXYZ, "%lf%lf%lf");
            CopyFormat(options.FormatValue, "%12.4f");
            CopyFormat(options.FormatValueAspectSlope, "%12.4f %8.3f %8.3f");
            CopyFormat(options.FormatXYZOut, "%12.4f %12.4f %12.4f");
            CopyFormat(options.FormatXYZAspectSlope, "%12.4f %12.4f %12.4f %8.3f %8.3f");

            InitGrid();
            // Set right after InitGrid, so the cleanup calls DoneGrid even when a later stage
            // throws.
            libraryStarted = true;
            stage("Initializing");
            SetOptions(&options);
            // Cleared, so check sees only the text of this run.
            errorText.fill(0);
            ReadData(errorText.data());
            check();
            if (options.UseGradients) {
                stage("Calculating gradients");
                Gradient(errorText.data(), InterCallBack);
                check();
            }
            // After Cancel the later stages are skipped, and the grid stays untouched.
            if (progress.KeepGoing) {
                stage("Creating grid");
                MakeGrid(errorText.data(), InterCallBack);
                check();
            }
            if (progress.KeepGoing) {
                stage("Applying results");
                double low = 0, high = 0;
                const double oldMin = Grid.MinHeight, oldMax = Grid.MaxHeight;
                if (!ImportGrid(outName, d.MinHeightSpin->value(), low, high))
                    throw EAbortInterpolation(("Unable to open grid file " + outName).toStdString());
                // ImportGrid may widen the range; the range display is refreshed only then.
                if (Grid.MinHeight != oldMin || Grid.MaxHeight != oldMax) UpdateHeightRange();
            }
        } catch (const EAbortInterpolation& e) {
            progress.hide();
            // Cut to 120 characters.
            o4ui::ShowMessage(QString::fromLocal8Bit(e.what()).left(120));
        } catch (const std::exception& e) {
            progress.hide();
            // The library's own text is preferred when it wrote one.
            o4ui::ShowMessage(errorText[0] ? QString::fromLocal8Bit(errorText.data()) : QString::fromLocal8Bit(e.what()));
        }
    }
}

// Writes each box point with a height as "x y height", ten units per grid index: point (3,7) at
// 12.5 gives "30 70 12.5". Null points are left out.
bool TDefineNet::ExportGrid(const QString& fileName) {
    bool ok = false;
    Guarded("ExportGrid", [&] {
        QFile file(fileName);
        // An existing file is truncated.
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) return;
        const QRect box = InterpolationBox;
        for (int j = box.top(); j <= box.bottom(); ++j)
            for (int i = box.left(); i <= box.right(); ++i) {
                const double h = Grid.At(i, j).Height;
                if (!HasHeight(h)) continue;
                const QByteArray line = QByteArray::number(int64_t(i) * 10) + ' ' + QByteArray::number(int64_t(j) * 10) +
                                        ' ' + QByteArray::number(h, 'g', 15) + '\n';
                // A short write ends with false.
                if (file.write(line) != line.size()) return;
            }
        // True only when every line was written and flushed.
        ok = file.flush();
    });
    return ok;
}

// Values are taken row by row from the box's bottom row upward, left to right. Each box point gets
// an undo record, but only points without height take a value.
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
                // A missing or unreadable value ends with false; points before it keep what they
                // got.
                if (next >= words.size() || !ToNumber(words[next++], v)) return;
                TGridPoint& point = Grid.At(i, j);
                AddUndoList({i, j, point.Height});
                // Existing heights are kept as they are.
                if (HasHeight(point.Height)) continue;
                // min and max see the values before the raise to minHeight.
                min = std::min(min, v);
                max = std::max(max, v);
                // With a minHeight of 5, a value of 3.2 becomes 5.
                if (v != GRID_NULL_HEIGHT && v < minHeight) v = minHeight;
                point.Height = v;
                // Filled values widen the colouring range, else they would be painted as null points.
                if (v != GRID_NULL_HEIGHT) {
                    Grid.MinHeight = std::min(Grid.MinHeight, v);
                    Grid.MaxHeight = std::max(Grid.MaxHeight, v);
                }
            }
        ok = true;
    });
    return ok;
}

// The point's own height if it has one, else the rounded mean of its 3 x 3 block.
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

// Points of one parity class (column and row parity fixed) are never in each
// other's 3 x 3 block, so a pass fills its points from what the earlier passes
// left, independent of the order within the pass. Only points without height
// next to a point with one can change: the pass visits those alone, which
// gives what visiting every point gives.
void TDefineNet::TrendAnalysis() {
    Guarded("TrendAnalysis", [&] {
        // Optional, so the busy cursor can be dropped before a message box.
        std::optional<TBusyCursor> cursor;
        cursor.emplace();
        const int cols = Grid.NetSizeX(), rows = Grid.NetSizeY();
        if (cols == 0 || rows == 0) return;
        const int minHeight = m_interpolateDlg ? m_interpolateDlg->MinHeightSpin->value() : 0;
        // The pass that visits (c, r): (odd, odd) 0, (even, even) 1, (even, odd) 2, (odd, even) 3.
        auto classOf = [](int c, int r) {
            const int pc = c & 1, pr = r & 1;
            return pc == pr ? (pc ? 0 : 1) : (pc ? 3 : 2);
        };
        int64_t filled = 0, total = int64_t(cols) * rows;
        // Candidates per class: points without height that touch a point with one.
        std::array<std::vector<QPoint>, 4> frontier;
        // One flag per point, so no point is queued twice or in two classes.
        std::vector<uint8_t> queued(size_t(total), 0);
        auto index = [rows](int c, int r) { return size_t(c) * rows + r; };
        // Queues the points without height in the 3 x 3 block around (c, r).
        auto queueAround = [&](int c, int r) {
            for (int i = c - 1; i <= c + 1; ++i)
                for (int j = r - 1; j <= r + 1; ++j) {
                    if (i < 0 || j < 0 || i >= cols || j >= rows) continue;
                    const size_t k = index(i, j);
                    if (queued[k] || HasHeight(Grid.ColumnData(i)[j].Height)) continue;
                    queued[k] = 1;
                    frontier[size_t(classOf(i, j))].push_back(QPoint(i, j));
                }
        };
        for (int c = 0; c < cols; ++c) {
            const TGridPoint* column = Grid.ColumnData(c);
            for (int r = 0; r < rows; ++r)
                if (HasHeight(column[r].Height)) ++filled;
        }
        for (int c = 0; c < cols; ++c) {
            const TGridPoint* column = Grid.ColumnData(c);
            for (int r = 0; r < rows; ++r)
                if (HasHeight(column[r].Height)) queueAround(c, r);
        }
        TToolProgress progress(window(), "Trend analysis");
        // Progress is measured from the heights that existed at the start.
        const int64_t startFilled = filled;
        int rounds = 0;
        bool unfilled = false;
        std::vector<std::pair<QPoint, double>> written;
        do {
            for (size_t pass = 0; pass < 4; ++pass) {
                std::vector<QPoint> candidates;
                // The swap leaves the class's list empty for the requeues below.
                candidates.swap(frontier[pass]);
                written.clear();
                for (const QPoint p : candidates) {
                    queued[index(p.x(), p.y())] = 0;
                    // All means of a pass are taken before any is written.
                    const double h = BlockMean(Grid, p, minHeight);
                    if (HasHeight(h)) written.emplace_back(p, h);
                }
                for (const auto& [p, h] : written) {
                    Grid.ColumnData(p.x())[p.y()].Height = h;
                    ++filled;
                }
                // Points still without height wait for a later pass's neighbours.
                for (const QPoint p : candidates)
                    if (!HasHeight(Grid.ColumnData(p.x())[p.y()].Height)) {
                        queued[index(p.x(), p.y())] = 1;
                        frontier[pass].push_back(p);
                    }
                // Newly filled points queue their neighbours, some into later passes of the same
                // round.
                for (const auto& wp : written) queueAround(wp.first.x(), wp.first.y());
            }
            unfilled = filled < total;
            // With fewer than 100 heights after a round, the tool stops with a message. Heights
            // written so far stay.
            if (filled < 100) {
                cursor.reset();
                progress.Hide();
                o4ui::ShowMessage("E0019 Insuficient points for trend analysis");
                DrawTheBitmap(true);
                update();
                return;
            }
            ++rounds;
            const int64_t todo = total - startFilled;
            // With 10000 points, 2000 at the start and 6000 now, this shows 50%. Cancel ends the
            // loop and keeps what was filled.
            if (!progress.Step(todo > 0 ? int((filled - startFilled) * 100 / todo) : 100)) break;
            // Nothing left that a further round could reach.
            bool any = false;
            for (const auto& f : frontier) any = any || !f.empty();
            if (!any) break;
        } while (unfilled && rounds <= 1000);
        cursor.reset();
        progress.Hide();
        DrawTheBitmap(true);
        update();
    });
}

// Points without height stay without; others get their rounded 3 x 3 mean.
double TDefineNet::DoSmooth(QPoint p) const {
    double result = GRID_NULL_HEIGHT;
    Guarded("DoSmooth", [&] {
        if (!HasHeight(Grid.At(p).Height)) return;
        result = BlockMean(Grid, p, m_interpolateDlg ? m_interpolateDlg->MinHeightSpin->value() : 0);
    });
    return result;
}

// Every mean is taken from the grid as it was, so the columns are independent
// and share out over the cores. The new heights of one block of columns are
// written back once the next block, which reads the block's last column, has
// been computed; so only two blocks are held besides the undo records.
void TDefineNet::SmoothingTransform() {
    Guarded("SmoothingTransform", [&] {
        TBusyCursor cursor;
        const int cols = Grid.NetSizeX(), rows = Grid.NetSizeY();
        if (cols == 0 || rows == 0) return;
        const int minHeight = m_interpolateDlg ? m_interpolateDlg->MinHeightSpin->value() : 0;
        // Columns per block.
        constexpr int Block = 64;
        std::array<std::vector<double>, 2> buffers;
        // Two column-major blocks, used alternately.
        for (auto& b : buffers) b.resize(size_t(std::min(Block, cols)) * rows);
        TToolProgress progress(window(), "Smoothing");
        // Cancel is possible until the first block is written back.
        int computed = 0;
        auto compute = [&](int first) {
            // Even blocks use the first buffer and odd blocks the second.
            std::vector<double>& out = buffers[size_t(first / Block) % 2];
            const int last = std::min(cols, first + Block);
            // The threads write disjoint columns of out and only read the grid, which is not
            // written while a block is computed.
            ForColumns(last - first, [&](int a, int b) {
                for (int i = first + a; i < first + b; ++i) {
                    const TGridPoint* column = Grid.ColumnData(i);
                    for (int j = 0; j < rows; ++j)
                        out[size_t(i - first) * rows + j] =
                            HasHeight(column[j].Height) ? BlockMean(Grid, QPoint(i, j), minHeight) : GRID_NULL_HEIGHT;
                }
            });
            computed = last;
        };
        double low = std::numeric_limits<double>::infinity(), high = -low;
        auto writeBack = [&](int first) {
            const std::vector<double>& in = buffers[size_t(first / Block) % 2];
            const int last = std::min(cols, first + Block);
            for (int i = first; i < last; ++i) {
                TGridPoint* column = Grid.ColumnData(i);
                for (int j = 0; j < rows; ++j) {
                    const double v = in[size_t(i - first) * rows + j];
                    // Undo records only for points that change.
                    if (v != column[j].Height) Grid.AddUndoList({i, j, column[j].Height});
                    column[j].Height = v;
                    if (!HasHeight(v)) continue;
                    low = std::min(low, v);
                    high = std::max(high, v);
                }
            }
        };
        compute(0);
        // Cancel here leaves the grid and the undo list as they were.
        if (!progress.Step(computed * 100 / cols)) return;
        ClearUndoList();
        // Room for one record per point, the most there can be.
        Grid.ReserveUndo(size_t(cols) * rows);
        // With 150 columns: compute block 0; then compute 64 and write 0; then compute 128 and
        // write 64; the last call writes 128.
        for (int first = Block; first < cols; first += Block) {
            compute(first);
            writeBack(first - Block);
            progress.Step(computed * 100 / cols);
        }
        // The start of the last block. With 64 columns the loop does not run, and this writes
        // block 0.
        writeBack((cols - 1) / Block * Block);
        progress.Hide();
        // Undo is offered only if some point changed.
        if (!Grid.UndoList().empty()) EnableUndo();
        // Points without height stay out of the range.
        if (std::isfinite(low)) {
            Grid.MaxHeight = high;
            Grid.MinHeight = low;
        }
    });
    // Outside the guard, so the map is redrawn even after a failure.
    DrawTheBitmap(true);
    update();
}

// Negative counts become 0, which uses every core.
void TDefineNet::SetSmoothingThreads(int threads) { g_smoothThreads = std::max(threads, 0); }

bool TDefineNet::ImportSmoothTemp(const QString& fileName) {
    bool ok = false;
    Guarded("ImportSmoothTemp", [&] {
        std::vector<QByteArray> words;
        if (!ReadNumbers(fileName, words)) return;
        const int cols = Grid.NetSizeX(), rows = Grid.NetSizeY();
        // Too few values gives false; extra values are ignored.
        if (words.size() < size_t(cols) * rows) return;
        // All values checked first, so a short or damaged file leaves the grid as it was.
        std::vector<double> values(size_t(cols) * rows);
        for (size_t k = 0; k < values.size(); ++k)
            if (!ToNumber(words[k], values[k])) return;
        double low = std::numeric_limits<double>::infinity(), high = -low;
        size_t k = 0;
        // The values run row by row, left to right, starting with row 0.
        for (int j = 0; j < rows; ++j)
            for (int i = 0; i < cols; ++i) {
                const double v = values[k++];
                Grid.At(i, j).Height = v;
                low = std::min(low, v);
                high = std::max(high, v);
            }
        // An empty grid leaves the range as it was.
        if (!values.empty()) {
            Grid.MaxHeight = high;
            Grid.MinHeight = low;
        }
        ok = true;
    });
    return ok;
}

} // namespace o4
