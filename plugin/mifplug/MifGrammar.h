#pragma once
// The grammar of a MIF file as the plugin reads it: the header's Charset and
// Data lines, the object a line starts, coordinates and counts, the sections
// of vertices of a region or polyline (one walk that the bounds scan and the
// import share), and the fields of a MID record.
#include "plugin/mifplug/MifText.h"

#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <optional>
#include <stdexcept>
#include <vector>

namespace o4::mifplug {

// An object of the MIF that cannot be read; the text names the cause.
class EMifObject : public std::runtime_error {
public:
    explicit EMifObject(const QString& cause) : std::runtime_error(cause.toStdString()), Cause(cause) {}
    QString Cause;
};

inline const QString DataNotFound = QStringLiteral("E0113 Data section not found in MIF file");

enum class TMifObject { None, Skipped, Point, Region, Polyline, Line };

// The line's first word when it is a word of letters, else nothing.
QString Keyword(const QString& line);
// The object a line starts: only a keyword as the line's first word starts
// one (see ObjectOf in MifGrammar.cpp for which).
TMifObject ObjectOf(const QString& line);

// A coordinate that fits a Single; anything else counts as unreadable.
std::optional<double> Number(const QString& s);
std::optional<int64_t> Integer(const QString& s);
QStringList Words(const QString& line);
QString WordAt(const QStringList& p, qsizetype i);

// The name in the header's Charset clause ("Charset \"WindowsLatin1\""), empty without one.
QString MifCharset(const QString& fileName);
// Reads lines until one, trimmed and upper-cased, is "DATA".
bool FindData(TMifLines& mif);
// The file beside BaseName with the extension in upper case, else in lower case.
QString Sibling(const QString& baseName, const QString& ext);

// One vertex line's coordinates, each missing when it cannot be read.
struct TMifVertex {
    std::optional<double> X, Y;
};
using TMifSection = std::vector<TMifVertex>;
using TMifSectionVisit = std::function<void(const TMifSection&)>;
// The polygons of the Region object that Line starts, or the sections of the
// Pline object, each handed to Visit as read (sections without vertices are
// left out). An object the grammar refuses, or a file that ends inside one,
// raises EMifObject naming the cause; the lines read stay read.
void WalkRegion(TMifLines& mif, const QString& line, const TMifSectionVisit& visit);
void WalkPolyline(TMifLines& mif, const QString& line, const TMifSectionVisit& visit);

// The fields of one MID record, split at commas outside double quotes; empty
// fields are kept in their places, each field trimmed.
QStringList MidFields(const QString& record);
// Each comma outside double quotes becomes character 172.
QString ProtectQuotedCommas(const QString& record);

} // namespace o4::mifplug
