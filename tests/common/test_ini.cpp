/*
 * Checks that TIniFile looks up sections and keys without regard to case, reads typed values with
 * fallbacks to the given default, and rewrites a file in place on each write. Writes keep every
 * other line, the file's own line ends and its leading bytes. A file that does not exist yet is
 * created with CRLF line ends. A path whose folder is missing makes writes return false and reads
 * return the default.
 */
#include "common/IniFile.h"

#include "tests/support/TestEnv.h"

#include <QFile>
#include <gtest/gtest.h>

using namespace o4;

namespace {
QByteArray ReadAll(const QString& path) {
    QFile f(path);
    f.open(QIODevice::ReadOnly);
    return f.readAll();
}
} // namespace

TEST(IniFile, ReadsWithWindowsRules) {
    QString path = o4test::WriteFile("read.ini",
        "; comment\r\n[Colors]\r\n Water = 16711680 \r\n010=$FF\r\nname=\"quoted text\"\r\n"
        "bad=12x\r\nflag=0\r\nreal=2.5\r\n[colors]\r\nwater=1\r\n[Other]\r\nwater=7\r\n");
    TIniFile ini(path);
    EXPECT_EQ(ini.ReadInteger("COLORS", "water", 0), 16711680); // first section of the name wins
    // The key "010" is matched as text, not as a number; its value "$FF" is read as hex, giving
    // 255.
    EXPECT_EQ(ini.ReadInteger("colors", "010", 0), 255);
    EXPECT_EQ(ini.ReadString("Colors", "NAME", ""), "quoted text");
    // "12x" is not a whole integer, so the default comes back rather than 12.
    EXPECT_EQ(ini.ReadInteger("Colors", "bad", -3), -3);
    EXPECT_EQ(ini.ReadInteger("Colors", "missing", 42), 42);
    EXPECT_EQ(ini.ReadString("Nowhere", "water", "def"), "def");
    EXPECT_FALSE(ini.ReadBool("Colors", "flag", true));
    EXPECT_TRUE(ini.ReadBool("Colors", "missing", true));
    EXPECT_DOUBLE_EQ(ini.ReadFloat("Colors", "real", 0), 2.5);
    EXPECT_TRUE(ini.SectionExists("other"));
    EXPECT_TRUE(ini.ValueExists("OTHER", "WATER"));
    // Keys come back trimmed, in file order and with their written case. Only the first "Colors"
    // section is listed, so "water" from "[colors]" is absent.
    EXPECT_EQ(ini.ReadSection("Colors"), QStringList({"Water", "010", "name", "bad", "flag", "real"}));
    EXPECT_EQ(TIniFile(o4test::ProgramDir() + "absent.ini").ReadInteger("a", "b", 5), 5);
}

TEST(IniFile, WriteKeepsOtherLines) {
    QString path = o4test::WriteFile("write.ini",
        "; keep me\n[Plant Colors]\nColor0=1\nColor1=2\n\n[Tail]\nx=y\n");
    TIniFile ini(path);
    // The existing line is replaced where it stands, keeping the section's and key's written case.
    ASSERT_TRUE(ini.WriteInteger("plant colors", "COLOR1", 99));
    ASSERT_TRUE(ini.WriteInteger("Plant Colors", "Color2", 3));
    ASSERT_TRUE(ini.WriteString("New", "k", "v"));
    // A new key goes after the section's last key, before the blank line. A new section is
    // appended at the end, using the file's LF ends.
    EXPECT_EQ(ReadAll(path),
              "; keep me\n[Plant Colors]\nColor0=1\nColor1=99\nColor2=3\n\n[Tail]\nx=y\n[New]\nk=v\n");
    TIniFile again(path);
    EXPECT_EQ(again.ReadInteger("Plant Colors", "Color1", 0), 99);
    EXPECT_EQ(again.ReadString("new", "K", ""), "v");
    ASSERT_TRUE(again.DeleteKey("Plant Colors", "Color0"));
    EXPECT_FALSE(TIniFile(path).ValueExists("Plant Colors", "Color0"));
}

TEST(IniFile, NewFileAndUnwritableFile) {
    QString path = o4test::ProgramDir() + "fresh.ini";
    TIniFile ini(path);
    ASSERT_TRUE(ini.WriteBool("S", "on", true));
    // A fresh file gets CRLF line ends.
    EXPECT_EQ(ReadAll(path), "[S]\r\non=1\r\n");
    ASSERT_TRUE(ini.WriteFloat("S", "f", 0.1));
    EXPECT_EQ(ini.ReadString("S", "f", ""), "0.1");
    QString bom = o4test::WriteFile("bom.ini", "\xEF\xBB\xBF[A]\nk=\xC3\xA9\n");
    TIniFile withBom(bom);
    EXPECT_EQ(withBom.ReadString("a", "k", ""), QString::fromUtf8("\xC3\xA9"));
    ASSERT_TRUE(withBom.WriteInteger("A", "n", 1));
    // The leading bytes and the LF ends survive the rewrite.
    EXPECT_EQ(ReadAll(bom), "\xEF\xBB\xBF[A]\nk=\xC3\xA9\nn=1\n");
    TIniFile bad(o4test::ProgramDir() + "no/such/folder/x.ini");
    // A missing folder makes the write report false instead of throwing.
    EXPECT_FALSE(bad.WriteInteger("S", "k", 1));
    EXPECT_EQ(bad.ReadInteger("S", "k", 7), 7);
}
