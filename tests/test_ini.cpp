/*
 * Checks byte for byte how ini files are written and read back, both through the static calls of
 * ProfileFile and through TIniInfo, which is given a folder once and a file name by use() before
 * it reads or writes. Each test works in a temporary folder or small file system of its own, so no
 * state passes from one to the next. Tests with a matching _data slot run once per row of its
 * table. Between them they pin down the line format, the code page, the length limit of a value,
 * and that a failed or interrupted write leaves the old file intact.
 */
#include "data/ProfileFile.h"
#include "data/TIniInfo.h"
#include "platform/text/AnsiCodec.h"
#include "support/SmallTmpfs.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <sys/wait.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

using namespace numora;
using namespace numora::test;

namespace {

// A missing or unreadable file gives the same empty array as an empty one. The file is opened
// without text mode, so CR LF pairs reach the comparisons unchanged.
QByteArray readBytes(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The mode bits of a file (QFile's "user" flags repeat those of whoever asks).
QFile::Permissions modeOf(const QString& path) {
    return QFile::permissions(path) & (QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner |
                                       QFile::ReadGroup | QFile::WriteGroup | QFile::ExeGroup |
                                       QFile::ReadOther | QFile::WriteOther | QFile::ExeOther);
}

// The file is truncated first, and it is flushed and closed when the local QFile goes out of
// scope, so the caller can read it back at once. A failed QVERIFY marks the test as failed but
// returns only from this helper, not from the test that called it.
void writeBytes(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

} // namespace

class TestIni : public QObject {
    Q_OBJECT

private slots:
    void writeRules_data();
    void writeRules();
    void readRules_data();
    void readRules();
    void readOfMissingKeyWritesDefault();
    void emptyValueIsPresent();
    void valueCutAt2047Bytes();
    void unwritableFolder();
    void writtenValueStaysOnItsLine_data();
    void writtenValueStaysOnItsLine();
    void replacedFileKeepsModeAndReadOnlyFileStays();
    void writeWipesHeldValue();
    void interruptedWriteLeavesNoPartialFile();
    void fullDiskLeavesFilesAsTheyWere();
};

// Each row: file before (or absent), the write, and the exact bytes after.
void TestIni::writeRules_data() {
    QTest::addColumn<bool>("exists");
    QTest::addColumn<QByteArray>("before");
    QTest::addColumn<QString>("section");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("value");
    QTest::addColumn<QByteArray>("after");

    QTest::newRow("missing file is created") << false << QByteArray() << "DID"
                                             << "TITLE_MAIN"
                                             << "x" << QByteArray("[DID]\r\nTITLE_MAIN=x\r\n");
    // Names match without regard to letter case. The section header keeps the spelling it has in
    // the file, while the key line is rewritten whole with the caller's spelling: title_main=old
    // becomes TITLE_MAIN=new, still between A and B.
    QTest::newRow("existing key replaced in place, other letter case")
        << true << QByteArray("[did]\r\nA=1\r\ntitle_main=old\r\nB=2\r\n") << "DID"
        << "TITLE_MAIN"
        << "new" << QByteArray("[did]\r\nA=1\r\nTITLE_MAIN=new\r\nB=2\r\n");
    // The new line goes after the last entry of [A] and before the blank line, so the gap that
    // separates [A] from [B] stays where it was.
    QTest::newRow("new key at the end of its section")
        << true << QByteArray("[A]\r\nx=1\r\n\r\n[B]\r\ny=2\r\n") << "A"
        << "z"
        << "3" << QByteArray("[A]\r\nx=1\r\nz=3\r\n\r\n[B]\r\ny=2\r\n");
    QTest::newRow("missing section at the end of the file")
        << true << QByteArray("[A]\r\nx=1\r\n") << "B"
        << "y"
        << "2" << QByteArray("[A]\r\nx=1\r\n[B]\r\ny=2\r\n");
    // A section name may itself hold brackets, so the header ends in two of them. The leading
    // blank of the key is written out as given, although a read ignores it.
    QTest::newRow("section name with brackets, key with blanks")
        << false << QByteArray() << "DATE[20261215]"
        << " ERROR 10:00:00.000"
        << "a" << QByteArray("[DATE[20261215]]\r\n ERROR 10:00:00.000=a\r\n");
    // Only the line that carries the key is replaced. The line "b" has no key of its own and stays
    // behind, now below the new value.
    QTest::newRow("same key again replaces the first line of a multi-line entry")
        << true << QByteArray("[DATE[1]]\r\n ERROR 1=a\r\nb\r\n") << "DATE[1]"
        << " ERROR 1"
        << "c" << QByteArray("[DATE[1]]\r\n ERROR 1=c\r\nb\r\n");
    // The expected bytes are spelled out instead of being made with AnsiCodec, so a wrong
    // conversion can't cancel itself out. Each of the three syllables takes two bytes: C1 D8, BA
    // F1 and C1 DF.
    QTest::newRow("Korean text in the code page")
        << false << QByteArray() << "DID"
        << "TITLE_RIGHT" << QString::fromUtf8("준비중/Preparing")
        << QByteArray("[DID]\r\nTITLE_RIGHT=\xC1\xD8\xBA\xF1\xC1\xDF/Preparing\r\n");
}

void TestIni::writeRules() {
    QFETCH(bool, exists);
    QFETCH(QByteArray, before);
    QFETCH(QString, section);
    QFETCH(QString, key);
    QFETCH(QString, value);
    QFETCH(QByteArray, after);
    QTemporaryDir dir;
    const QString path = dir.filePath(u"Option.Ini"_s);
    // Without this step the path names no file at all, which is a different case from an empty
    // file.
    if (exists)
        writeBytes(path, before);
    QVERIFY(ProfileFile::write(path, section, key, value));
    QCOMPARE(readBytes(path), after);
}

void TestIni::readRules_data() {
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QString>("section");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("expected"); // "<missing>" for no value

    // One content serves every row. It mixes LF and CR LF line ends, blanks around the equals
    // sign, a quoted value, a comment that looks like an entry, and a section name with brackets.
    const QByteArray file(
        "[Server]\nserver_ip_name = 10.0.0.5 \r\n[DID]\r\nTITLE_MAIN=\"quoted\"\r\n"
        "; comment=1\r\nDATE=x\r\n[DATE[20261215]]\r\n ERROR 1=a\r\n");
    QTest::newRow("case-insensitive names, blanks trimmed, LF lines") << file << "SERVER"
                                                                      << "SERVER_IP_NAME"
                                                                      << "10.0.0.5";
    QTest::newRow("surrounding quotes dropped") << file << "DID"
                                                << "TITLE_MAIN"
                                                << "quoted";
    QTest::newRow("comment line is no key") << file << "DID"
                                            << "; comment"
                                            << "<missing>";
    // DATE does exist, but under [DID]. The search must stop at the next section header and not
    // run on into later sections.
    QTest::newRow("key of another section") << file << "SERVER"
                                            << "DATE"
                                            << "<missing>";
    // The key is stored as " ERROR 1" with a leading blank and is found without it. The section
    // name ends at the last bracket of its header, not at the first one.
    QTest::newRow("section name with brackets") << file << "DATE[20261215]"
                                                << "ERROR 1"
                                                << "a";
    QTest::newRow("missing section") << file << "NONE"
                                     << "X"
                                     << "<missing>";
}

void TestIni::readRules() {
    QFETCH(QByteArray, content);
    QFETCH(QString, section);
    QFETCH(QString, key);
    QFETCH(QString, expected);
    QTemporaryDir dir;
    const QString path = dir.filePath(u"x.ini"_s);
    writeBytes(path, content);
    // The read gives an optional, so an absent key can be told from one with an empty value. The
    // marker text stands for the absent case only.
    QCOMPARE(ProfileFile::read(path, section, key).value_or(QStringLiteral("<missing>")), expected);
}

// A read can change the file: a key that isn't there is added with the default the caller passed.
// The first read here creates the file and its section, and the second adds its line to that same
// section.
void TestIni::readOfMissingKeyWritesDefault() {
    QTemporaryDir dir;
    TIniInfo config(dir.path() + u"/"_s);
    config.use(u"Option.Ini"_s);
    QCOMPARE(config.ReadString(u"DID"_s, u"DISPLAY_SETTING"_s, QString()), QString());
    QCOMPARE(config.ReadString(u"DID"_s, u"TITLE_MAIN"_s, QString::fromUtf8("주문번호/ORDER NO.")),
             QString::fromUtf8("주문번호/ORDER NO."));
    // An empty default is stored too, as "DISPLAY_SETTING=", so the key counts as present from
    // then on.
    QCOMPARE(readBytes(dir.filePath(u"Option.Ini"_s)),
             QByteArray("[DID]\r\nDISPLAY_SETTING=\r\nTITLE_MAIN=") +
                 AnsiCodec::fromUnicode(QString::fromUtf8("주문번호/ORDER NO.")) + "\r\n");
    // ReturnValue holds the result of the latest read, here the default that was just stored.
    // IniValue is empty even though a value was written along the way.
    QCOMPARE(config.ReturnValue(), QString::fromUtf8("주문번호/ORDER NO."));
    QCOMPARE(config.IniValue(), QString());
}

void TestIni::emptyValueIsPresent() {
    QTemporaryDir dir;
    const QByteArray content("[DID]\r\nDISPLAY_SETTING=\r\n");
    writeBytes(dir.filePath(u"Option.Ini"_s), content);
    TIniInfo config(dir.path() + u"/"_s);
    config.use(u"Option.Ini"_s);
    // The default "0" must not win over an empty value that is present, and the file must not be
    // rewritten with it.
    QCOMPARE(config.ReadString(u"DID"_s, u"DISPLAY_SETTING"_s, u"0"_s), QString());
    QCOMPARE(readBytes(dir.filePath(u"Option.Ini"_s)), content);
}

void TestIni::valueCutAt2047Bytes() {
    QTemporaryDir dir;
    writeBytes(dir.filePath(u"a.ini"_s), "[S]\r\nK=" + QByteArray(3000, 'x') + "\r\n");
    TIniInfo config(dir.path() + u"/"_s);
    config.use(u"a.ini"_s);
    // The limit counts the bytes of the value alone, without "K=": of 3000 bytes the first 2047
    // are returned.
    QCOMPARE(config.ReadString(u"S"_s, u"K"_s, QString()), QString(2047, u'x'));
    // A double-byte character split by the cut is dropped, not garbled.
    writeBytes(dir.filePath(u"a.ini"_s), "[S]\r\nK=" + QByteArray(2046, 'x') + "\xC1\xD8\r\n");
    // The value has 2046 + 2 = 2048 bytes. The cut after 2047 leaves the lead byte C1 without its
    // second half, so only the 2046 letters come back.
    QCOMPARE(config.ReadString(u"S"_s, u"K"_s, QString()), QString(2046, u'x'));
}

void TestIni::unwritableFolder() {
    QTemporaryDir dir;
    // A folder below a plain file can never be created, not even by root.
    writeBytes(dir.filePath(u"plain"_s), "x");
    TIniInfo config(dir.filePath(u"plain"_s) + u"/folder/"_s);
    config.use(u"Option.Ini"_s);
    // Failing to store the default must not spoil the read. The second pass shows that the first
    // failure leaves nothing behind that changes the answer.
    for (int attempt = 0; attempt < 2; ++attempt)
        QCOMPARE(config.ReadString(u"DID"_s, u"TITLE_MAIN"_s, u"default"_s), u"default"_s);
    // An explicit write does report the failure, and the held value is wiped in this case as well.
    QVERIFY(!config.WriteString(u"DID"_s, u"TITLE_MAIN"_s, u"x"_s));
    QCOMPARE(config.IniValue(), QString());
}

// Whatever a value holds, it is one line: a reader of the file must never
// find a key or a section in it.
void TestIni::writtenValueStaysOnItsLine_data() {
    QTest::addColumn<QString>("value");
    QTest::addColumn<QByteArray>("line");
    const QString korean = QString::fromUtf8("준");
    // Each control character becomes one blank. With its CRs gone, the bracketed text can't start
    // a line and so can't be taken for a section header.
    QTest::newRow("reason phrase with bare CRs")
        << QStringLiteral("Not\r[2099-01-01 00:00:00.000]\rLog=injected")
        << QByteArray("Log=Not [2099-01-01 00:00:00.000] Log=injected");
    // CR and LF are replaced one by one, so the pair after "a" turns into two blanks and the
    // single LF into one.
    QTest::newRow("pasted line breaks")
        << QStringLiteral("a\r\n[DID]\nTITLE_MAIN=x") << QByteArray("Log=a  [DID] TITLE_MAIN=x");
    // The literal is split after \x01 because the "c" would otherwise be read as a further hex
    // digit. 0x7F and 0x85 count as control characters too, which gives the two blanks before "d".
    QTest::newRow("tab, other control characters") << QStringLiteral("a\tb\x01"
                                                                     "c\x7f") +
                                                          QChar(0x85) + QStringLiteral("d")
                                                   << QByteArray("Log=a b c  d");
    QTest::newRow("cut at 2047 bytes") << QString(3000, u'x') << "Log=" + QByteArray(2047, 'x');
    // One single-byte letter and 1023 two-byte characters make 1 + 2046 = 2047 bytes, so the limit
    // is used up exactly.
    QTest::newRow("cut between double-byte characters, odd")
        << QStringLiteral("x") + QString(1500, korean.front())
        << "Log=x" + AnsiCodec::fromUnicode(QString(1023, korean.front()));
    // 1023 characters take 2046 bytes. The next one would need bytes 2047 and 2048, so it is left
    // out whole and the value ends one byte short of the limit.
    QTest::newRow("cut between double-byte characters, even")
        << QString(1500, korean.front())
        << "Log=" + AnsiCodec::fromUnicode(QString(1023, korean.front()));
}

void TestIni::writtenValueStaysOnItsLine() {
    QFETCH(QString, value);
    QFETCH(QByteArray, line);
    QTemporaryDir dir;
    const QString path = dir.filePath(u"20260304_NUMORA.Log"_s);
    QVERIFY(ProfileFile::write(path, u"2026-03-04 05:06:07.089"_s, u"Log"_s, value));
    QCOMPARE(readBytes(path), "[2026-03-04 05:06:07.089]\r\n" + line + "\r\n");
}

void TestIni::replacedFileKeepsModeAndReadOnlyFileStays() {
    QTemporaryDir dir;
    const QString path = dir.filePath(u"Option.Ini"_s);
    writeBytes(path, "[DID]\r\nTITLE_MAIN=old\r\n");
    // Group read without access for others is an unusual mix, so a replacement file that merely
    // got default permissions would be noticed.
    const QFile::Permissions mode = QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup;
    QVERIFY(QFile::setPermissions(path, mode));
    QVERIFY(ProfileFile::write(path, u"DID"_s, u"TITLE_MAIN"_s, u"new"_s));
    QCOMPARE(modeOf(path), mode);
    QCOMPARE(readBytes(path), QByteArray("[DID]\r\nTITLE_MAIN=new\r\n"));

    // Made read-only by the site: left alone, also by root.
    QVERIFY(QFile::setPermissions(path, QFile::ReadOwner | QFile::ReadGroup));
    QString error;
    QVERIFY(!ProfileFile::write(path, u"DID"_s, u"TITLE_MAIN"_s, u"other"_s, &error));
    // The caller gets a reason as well as the false result, and the reason has to name the
    // read-only state.
    QVERIFY2(error.contains(u"read-only"_s), qPrintable(error));
    QCOMPARE(readBytes(path), QByteArray("[DID]\r\nTITLE_MAIN=new\r\n"));
    QCOMPARE(modeOf(path), QFile::ReadOwner | QFile::ReadGroup);
}

void TestIni::writeWipesHeldValue() {
    QTemporaryDir dir;
    TIniInfo config(dir.path() + u"/"_s);
    config.use(u"Config.Ini"_s);
    QVERIFY(config.WriteString(u"SERVER"_s, u"SERVER_IP_NAME"_s, u"10.1.1.1"_s));
    QCOMPARE(config.IniValue(), QString());
    QCOMPARE(config.IniSection(), u"SERVER"_s);
    QCOMPARE(config.IniIdent(), u"SERVER_IP_NAME"_s);
    // The empty default makes sure the answer comes from the file. The lower-case names find the
    // entry written in upper case.
    QCOMPARE(config.ReadString(u"server"_s, u"server_ip_name"_s, QString()), u"10.1.1.1"_s);
}

// A writer killed at an arbitrary moment leaves either the old or the new
// file, never a mixture or a truncated one.
void TestIni::interruptedWriteLeavesNoPartialFile() {
    QTemporaryDir dir;
    const QString path = dir.filePath(u"Option.Ini"_s);
    // A large file, so that a write takes long enough to be cut short.
    QByteArray rest;
    // This adds up to about 4.4 MB. Every filler section has a key K as well, so the write has to
    // change the one in [DID] only.
    for (int i = 0; i < 100000; ++i)
        rest += "[S" + QByteArray::number(i) + "]\r\nK=" + QByteArray(30, 'a') + "\r\n";
    const QByteArray oldBytes = "[DID]\r\nK=old\r\n" + rest;
    writeBytes(path, oldBytes);

    // The delay before the kill grows by 37 ms a round, from 20 ms to 168 ms, to hit different
    // moments of a write. Once a round has got the new content in place, later rounds start from
    // that, and both contents are accepted each time.
    for (int round = 0; round < 5; ++round) {
        const pid_t child = fork();
        QVERIFY(child >= 0);
        if (child == 0) {
            // The child must never leave this loop, or it would run the rest of the tests a second
            // time. It ends only by the SIGKILL from its parent.
            for (;;)
                ProfileFile::write(path, u"DID"_s, u"K"_s, u"new"_s);
        }
        ::usleep(static_cast<useconds_t>(20000 + round * 37000));
        ::kill(child, SIGKILL);
        ::waitpid(child, nullptr, 0);
        // The child has been waited for by now, so nothing is still writing while the file is
        // read.
        const QByteArray now = readBytes(path);
        const bool isOld = now == oldBytes;
        const bool isNew = now == "[DID]\r\nK=new\r\n" + rest;
        QVERIFY2(isOld || isNew, qPrintable(u"partial file of %1 bytes"_s.arg(now.size())));
    }
}

// A write that runs out of room fails and is reported; the file it would
// have replaced stays byte for byte, and no temporary file is left.
void TestIni::fullDiskLeavesFilesAsTheyWere() {
    const SmallTmpfs disk(64 * 1024);
    // Where the small file system can't be set up, the test is skipped with the reason and not
    // counted as failed.
    if (!disk.error().isEmpty())
        QSKIP(qPrintable(disk.error()));
    const QByteArray option = "[DID]\r\nDISPLAY_SETTING=0\r\nTITLE_MAIN=" +
                              AnsiCodec::fromUnicode(QStringLiteral("주문번호/ORDER NO.")) +
                              "\r\nTITLE_FONT_SIZE=40\r\nTITLE_LOGO=\r\n";
    const QByteArray server = "[SERVER]\r\nSERVER_IP_NAME=10.1.1.5\r\n";
    writeBytes(disk.path() + u"Option.Ini"_s, option);
    writeBytes(disk.path() + u"Config.Ini"_s, server);
    // The disk is filled only after both files are in place, since they need room themselves.
    QVERIFY(disk.fill());
    TIniInfo config(disk.path());

    // An expected warning must be announced before the call that logs it. QtTest also fails the
    // test if the announced message never comes, so this checks that the failure is logged with
    // file, key and cause.
    QTest::ignoreMessage(QtWarningMsg,
                         QRegularExpression(u"Option.Ini: key TITLE_RIGHT .*space"_s));
    config.use(u"Option.Ini"_s);
    // The missing key makes this read try to store its default. There is no room for that, yet the
    // caller still gets the default.
    QCOMPARE(config.ReadString(u"DID"_s, u"TITLE_RIGHT"_s, u"default"_s), u"default"_s);
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(u"Option.Ini: key TITLE_MAIN .*space"_s));
    QVERIFY(!config.WriteString(u"DID"_s, u"TITLE_MAIN"_s, u"new title"_s));
    QCOMPARE(config.writeError(), QString::fromLocal8Bit(std::strerror(ENOSPC)));
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(u"Config.Ini: key SERVER_IP_NAME "_s));
    config.use(u"Config.Ini"_s);
    QVERIFY(!config.WriteString(u"SERVER"_s, u"SERVER_IP_NAME"_s, u"10.1.1.6"_s));

    QCOMPARE(readBytes(disk.path() + u"Option.Ini"_s), option);
    QCOMPARE(readBytes(disk.path() + u"Config.Ini"_s), server);
    // Hidden files are listed too, so a left-over temporary file with a leading dot would show up.
    // The order is that of QDir, by name without regard to case, and "filler" is what used up the
    // space.
    QCOMPARE(QDir(disk.path()).entryList(QDir::Files | QDir::Hidden),
             QStringList({u"Config.Ini"_s, u"filler"_s, u"Option.Ini"_s}));
}

QTEST_GUILESS_MAIN(TestIni)
#include "test_ini.moc"
