// Text read from outside files: split records, numbers and ini files.
#include "common/Errors.h"
#include "common/IniFile.h"
#include "common/StrStuff.h"
#include "common/Utility.h"

#include <QFile>
#include <QTemporaryDir>

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const QString text = QString::fromUtf8(bytes);
    // Each separator is tried in turn, including a two-byte sequence and the empty string; every
    // piece SplitString returns must be non-empty and equal to its own TrimText, or the run traps.
    for (const char* sep : {",", " ", "\xC2\xAC", ""}) {
        const QStringList pieces = o4::SplitString(text, QString::fromUtf8(sep));
        for (const QString& p : pieces)
            if (p.isEmpty() || p != o4::TrimText(p)) __builtin_trap();
    }
    // ParseLocaleFloat may refuse text only by throwing EConvertError; any other exception or a
    // crash ends the run.
    try {
        o4::ParseLocaleFloat(text);
    } catch (const o4::EConvertError&) {
    }

    // Static, so one folder serves every run and each input overwrites the same f.ini.
    static QTemporaryDir dir;
    const QString path = dir.path() + QStringLiteral("/f.ini");
    {
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly)) return 0;
        f.write(bytes);
    }
    // Listing section "a" and reading each key as an integer with default 0 must survive whatever
    // bytes the file holds.
    o4::TIniFile ini(path);
    const QStringList keys = ini.ReadSection(QStringLiteral("a"));
    for (const QString& k : keys) ini.ReadInteger(QStringLiteral("a"), k, 0);
    // A write keeps the file readable and holds what was written.
    if (!ini.WriteString(QStringLiteral("a"), QStringLiteral("k"), QStringLiteral("v"))) return 0;
    // A fresh TIniFile asks for "A" and "K" in upper case and must get "v", so lookups ignore case
    // and the write reached the file.
    if (o4::TIniFile(path).ReadString(QStringLiteral("A"), QStringLiteral("K"), QString()) != QStringLiteral("v"))
        __builtin_trap();
    return 0;
}
