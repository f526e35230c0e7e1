#include "common/GridBlob.h"

#include "common/LargeBuffer.h"

namespace o4 {

QString GridSizeUnreadableText(const QString& project, int64_t columns, int64_t rows) {
    const QString grid = QStringLiteral("The height grid of project \"%1\" could not be read: ").arg(project);
    if (columns <= 0 || rows <= 0)
        return grid + QStringLiteral("its stored size of %1 x %2 points is damaged.").arg(columns).arg(rows);
    return grid + QStringLiteral("its stored size of %1 x %2 points is damaged or more than the %3 points "
                                 "the program can show.")
                      .arg(columns)
                      .arg(rows)
                      .arg(GridMaxPoints);
}

QString GridBlobShortText(const QString& project, int64_t sound, int64_t expected) {
    return QStringLiteral("The height grid of project \"%1\" is incomplete: only %2 of its %3 points could be "
                          "read; the others have no height.")
        .arg(project)
        .arg(sound)
        .arg(expected);
}

int64_t GridBlobSize(int32_t columns, int32_t rows) {
    if (columns < 0 || rows < 0) return -1;
    return int64_t(columns) * rows * GridBlobPointSize;
}

QByteArray NewGridBlobBuffer(int64_t size) { return NewLargeBuffer(size); }

static void FillNull(char* out, int64_t count) {
    if (count <= 0) return;
    WriteGridBlobPoint(out, GridBlobNullHeight, false);
    // Doubling copies: the pattern is one record.
    int64_t done = 1;
    while (done < count) {
        const int64_t n = done < count - done ? done : count - done;
        std::memcpy(out + done * GridBlobPointSize, out, size_t(n * GridBlobPointSize));
        done += n;
    }
}

QByteArray FitGridBlob(const QByteArray& blob, int32_t columns, int32_t rows, TGridBlobDecode* info) {
    const TGridBlobDecode found = MeasureGridBlob(blob.size(), columns, rows);
    const int64_t size = GridBlobSize(columns, rows);
    if (info) *info = found;
    if (size <= 0) return QByteArray();
    QByteArray out = NewGridBlobBuffer(size);
    const int64_t kept = found.Sound * GridBlobPointSize;
    if (kept > 0) std::memcpy(out.data(), blob.constData(), size_t(kept));
    FillNull(out.data() + kept, found.Expected - found.Sound);
    return out;
}

QByteArray NullGridBlob(int32_t columns, int32_t rows) { return FitGridBlob(QByteArray(), columns, rows); }

} // namespace o4
