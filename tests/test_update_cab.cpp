/*
 * Builds small cabinets in a temporary folder, spoils some of them or puts obstacles in their way,
 * and checks what TCABFile leaves on disk after unpacking. The usual path is that Package writes
 * and packs source files, the test prepares the target folder or patches the cabinet's bytes,
 * extract() runs ExtractAll(), and the target is compared with the exact contents expected.
 * CabEntryPath, which turns a stored name into a relative path or refuses it, is also tested by
 * itself. The time zone set in initTestCase() holds for the whole process, while the lowered file
 * size limit lasts for a single extraction.
 */
#include "platform/files/CabFile.h"
#include "platform/files/CabNameCheck.h"
#include "support/BoardProcess.h"
#include "support/UpdateFixtures.h"

#include <QDir>
#include <QFileInfo>
#include <QtTest>

#include <csignal>
#include <ctime>
#include <sys/resource.h>

using namespace Qt::StringLiterals;

using namespace numora;
using namespace numora::test;

namespace {

// A source folder of named files and the cabinet made of them.
struct Package {
    // Holds source, cabinet and target side by side and is deleted with the Package. A name that
    // climbs one level out of the target therefore lands in this folder, where a test can look for
    // it.
    QTemporaryDir root;
    QString source() const { return root.filePath(QStringLiteral("source")); }
    QString cabinet() const { return root.filePath(QStringLiteral("package.cab")); }
    // Ends in a slash, so tests append a relative name to it directly.
    QString target() const { return root.filePath(QStringLiteral("target")) + u'/'; }

    // Returns an empty string on success and the reason otherwise, so that a failing QCOMPARE
    // against QString() prints it. The files are packed in list order, which the tests that stop
    // half way depend on.
    QString make(const QList<QPair<QString, QByteArray>>& files, bool compress = false) const {
        QStringList names;
        for (const auto& [name, bytes] : files) {
            if (!WriteFile(source() + u'/' + name, bytes))
                return QStringLiteral("cannot write ") + name;
            names << name;
        }
        // Tests put old files, folders and links in the target before unpacking; QFile::link()
        // would fail without this folder.
        QDir().mkpath(target());
        return MakeCabinet(cabinet(), source(), names, compress);
    }

    // Sets the paths on the caller's object, so other settings such as setExecutables() have to be
    // made before the call. Without an argument a fresh TCABFile does the work.
    bool extract(TCABFile&& cab = TCABFile()) const {
        cab.setCABFile(cabinet());
        cab.setTargetPath(target());
        return cab.ExtractAll();
    }
};

// Gives the name as the cabinet holds it, for byte searches: "sub/x.txt" becomes "sub\x.txt" in
// UTF-8.
QByteArray stored(const QString& relative) {
    return relative.toUtf8().replace('/', '\\');
}

// Clears the date and time that the cabinet keeps for a file; they sit
// right before its attributes and its name in the file's header.
bool clearStoredTime(const QString& cabinet, const QString& relative) {
    QByteArray bytes = ReadFile(cabinet);
    // The closing NUL is part of the search, so "a.txt" does not match the start of a longer name.
    const qsizetype name = bytes.indexOf(QByteArray(stored(relative) + '\0'));
    // Also covers a name that was not found, where indexOf() gives -1.
    if (name < 6)
        return false;
    // Two bytes each of date, time and attributes precede the name. Clearing four bytes from name
    // - 6 wipes date and time and leaves the attributes at name - 2 alone.
    bytes.replace(name - 6, 4, QByteArray(4, '\0'));
    return WriteFile(cabinet, bytes);
}

// Lowers the file size limit for its lifetime, so that writing a larger
// unpacked file fails with EFBIG instead of a signal.
class FileSizeLimit {
public:
    // The old limit is read first because the destructor needs it, and SIGXFSZ is ignored before
    // the limit drops, since its default action would end the test process.
    explicit FileSizeLimit(rlim_t bytes) {
        ::getrlimit(RLIMIT_FSIZE, &FOld);
        FOldHandler = std::signal(SIGXFSZ, SIG_IGN);
        rlimit lowered = FOld;
        // Lowers the soft limit alone. The hard limit stays, so a process without privileges can
        // raise the soft one again afterwards.
        lowered.rlim_cur = bytes;
        ::setrlimit(RLIMIT_FSIZE, &lowered);
    }
    // Undoes the steps in reverse: the limit goes up before the signal gets its old handler back,
    // so no write in between can raise it.
    ~FileSizeLimit() {
        ::setrlimit(RLIMIT_FSIZE, &FOld);
        std::signal(SIGXFSZ, FOldHandler);
    }

private:
    rlimit FOld{};
    void (*FOldHandler)(int) = nullptr;
};

} // namespace

class TestUpdateCab : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void nameCheck_data();
    void nameCheck();
    void unpacksRelativeFolders_data();
    void unpacksRelativeFolders();
    void replacesExistingFileWithStoredLocalTime();
    void zeroStoredTimeGivesCurrentTime();
    void somethingElseThanACabinetUnpacksNothing();
    void hostileNamesAreSkipped();
    void destinationThatCannotBeCreatedStopsUnpacking();
    void failedWriteIsKeptForOneReport();
    void oversizedPackageUnpacksNothing_data();
    void oversizedPackageUnpacksNothing();
    void folderLinkIsNeverFollowed();
};

// Runs once, before the other slots. POSIX counts zones westward, so "KST-9" is nine hours ahead
// of UTC; tzset() makes the C library take up the new value.
void TestUpdateCab::initTestCase() {
    // Stored times are local times: a zone away from UTC shows that.
    qputenv("TZ", "KST-9");
    ::tzset();
}

// The first eight rows are accepted and list the cleaned path with forward slashes; the rest
// expect a refusal.
void TestUpdateCab::nameCheck_data() {
    QTest::addColumn<QByteArray>("name");
    QTest::addColumn<QString>("path"); // null when refused

    QTest::newRow("plain") << QByteArray("Vexa_Update.exe") << "Vexa_Update.exe";
    QTest::newRow("stored folder") << QByteArray("sub\\deeper\\x.dll") << "sub/deeper/x.dll";
    QTest::newRow("forward slashes") << QByteArray("sub/x.dll") << "sub/x.dll";
    // Splits into ".", "a", "", "." and "b"; the dot and empty parts drop out and "a/b" remains.
    QTest::newRow("dot and empty parts") << QByteArray(".\\a\\\\.\\b") << "a/b";
    QTest::newRow("climbs back in") << QByteArray("a\\..\\b") << "b";
    QTest::newRow("trailing separator") << QByteArray("a\\b\\") << "a/b";
    // Only a part that is exactly ".." climbs; dots within or before other characters belong to
    // the name.
    QTest::newRow("dots inside a name") << QByteArray("a..b\\..c") << "a..b/..c";
    // A drive is one letter followed by a colon, as in the refused "c:x". Here the colon comes
    // third, so the name stands.
    QTest::newRow("colon later in name") << QByteArray("ab:c") << "ab:c";

    QTest::newRow("climbs out") << QByteArray("..\\x") << QString();
    // The first ".." cancels "a" and the second would leave the target, so the depth must be
    // followed part by part.
    QTest::newRow("climbs out deeper") << QByteArray("a\\..\\..\\x") << QString();
    QTest::newRow("climbs out with slash") << QByteArray("a/../../x") << QString();
    QTest::newRow("absolute backslash") << QByteArray("\\etc\\x") << QString();
    QTest::newRow("absolute slash") << QByteArray("/etc/x") << QString();
    QTest::newRow("drive") << QByteArray("C:\\x") << QString();
    QTest::newRow("drive relative") << QByteArray("c:x") << QString();
    // Once the leading dot is dropped, "C:" would begin the path, so a check of the first two
    // characters alone would miss it.
    QTest::newRow("drive after dot") << QByteArray(".\\C:\\x") << QString();
    QTest::newRow("only dots") << QByteArray("..") << QString();
    // Stays inside the target but resolves to an empty path, which leaves no file to write.
    QTest::newRow("names nothing") << QByteArray("a\\..") << QString();
    QTest::newRow("empty") << QByteArray() << QString();
    // The length is given because a plain literal would end at the NUL and test just "a".
    QTest::newRow("NUL inside") << QByteArray("a\0b", 3) << QString();
}

void TestUpdateCab::nameCheck() {
    QFETCH(QByteArray, name);
    QFETCH(QString, path);

    // Passes the size along, so that an embedded NUL reaches the check instead of ending the name.
    const auto checked = CabEntryPath(std::string_view(name.constData(), name.size()));

    // A null path stands for refusal, which is why the rows use QString() and not an empty
    // literal. Comparing this first keeps the result from being read when it holds nothing.
    QCOMPARE(checked.has_value(), !path.isNull());
    if (checked)
        QCOMPARE(QString::fromStdString(*checked), path);
}

void TestUpdateCab::unpacksRelativeFolders_data() {
    QTest::addColumn<bool>("compress");
    QTest::newRow("stored") << false;
    QTest::newRow("compressed") << true;
}

void TestUpdateCab::unpacksRelativeFolders() {
    QFETCH(bool, compress);
    const Package package;
    // Larger than the 32 KiB that one cabinet data block can hold, so the file has to be put
    // together from several blocks.
    const QByteArray big(200000, 'u');
    QCOMPARE(package.make({{u"Vexa_Update.exe"_s, "#!/bin/sh\n"},
                           {u"sub/deeper/data.bin"_s, big},
                           {u"업데이트.txt"_s, "hangul"}},
                          compress),
             QString());
    // What an unpacking killed half way left behind.
    QVERIFY(WriteFile(package.target() + u".Vexa_Update.exe.part"_s, "#!/bin/"));
    TCABFile cab;
    // Names the one file that should become executable; the permission checks at the end look at
    // it and at a file not named here.
    cab.setExecutables({u"Vexa_Update.exe"_s});

    QVERIFY(package.extract(std::move(cab)));

    QCOMPARE(ReadFile(package.target() + u"Vexa_Update.exe"_s), QByteArray("#!/bin/sh\n"));
    QCOMPARE(ReadFile(package.target() + u"sub/deeper/data.bin"_s), big);
    QCOMPARE(ReadFile(package.target() + u"업데이트.txt"_s), QByteArray("hangul"));
    // The exact list also proves that the leftover .part file is gone.
    QCOMPARE(FolderContents(package.target()),
             QStringList({u"Vexa_Update.exe"_s, u"sub/"_s, u"sub/deeper/"_s,
                          u"sub/deeper/data.bin"_s, u"업데이트.txt"_s}));
    QVERIFY(QFileInfo(package.target() + u"Vexa_Update.exe"_s).permissions() & QFile::ExeOwner);
    QVERIFY(!(QFileInfo(package.target() + u"업데이트.txt"_s).permissions() & QFile::ExeOwner));
}

void TestUpdateCab::replacesExistingFileWithStoredLocalTime() {
    const Package package;
    QCOMPARE(package.make({{u"a.txt"_s, "new content"}}), QString());
    // gcab keeps the file's time as UTC fields; 2021-06-07 08:09:10 in them.
    const QDateTime sourceTime(QDate(2021, 6, 7), QTime(8, 9, 10), Qt::UTC);
    {
        QFile source(package.source() + u"/a.txt"_s);
        // ReadWrite keeps the content; WriteOnly would truncate the file before its time is set.
        QVERIFY(source.open(QIODevice::ReadWrite));
        QVERIFY(source.setFileTime(sourceTime, QFileDevice::FileModificationTime));
    }
    // Packed a second time, because the cabinet from make() still holds the time at which the
    // source was written.
    QCOMPARE(MakeCabinet(package.cabinet(), package.source(), {u"a.txt"_s}, false), QString());
    // Longer than the new content, so overwriting in place without truncating would leave a
    // visible tail.
    QVERIFY(WriteFile(package.target() + u"a.txt"_s, "old content that is longer"));

    QVERIFY(package.extract());

    QCOMPARE(ReadFile(package.target() + u"a.txt"_s), QByteArray("new content"));
    // The same clock fields read as local time: 08:09:10 at UTC+9 is 23:09:10 UTC on the day
    // before. The even second matters, as cabinet times have a resolution of two seconds.
    const QDateTime asLocal(QDate(2021, 6, 7), QTime(8, 9, 10), Qt::LocalTime);
    QCOMPARE(QFileInfo(package.target() + u"a.txt"_s).lastModified().toSecsSinceEpoch(),
             asLocal.toSecsSinceEpoch());
    // Guards the test itself: if the zone had not taken effect, both readings would be equal and
    // the check above would prove nothing.
    QCOMPARE(asLocal.toSecsSinceEpoch(), sourceTime.toSecsSinceEpoch() - 9 * 3600);
}

void TestUpdateCab::zeroStoredTimeGivesCurrentTime() {
    const Package package;
    QCOMPARE(package.make({{u"a.txt"_s, "x"}}), QString());
    QVERIFY(clearStoredTime(package.cabinet(), u"a.txt"_s));
    // Taken before unpacking, so that the written time must fall between two readings of the
    // clock.
    const qint64 before = QDateTime::currentSecsSinceEpoch();

    QVERIFY(package.extract());

    const qint64 written =
        QFileInfo(package.target() + u"a.txt"_s).lastModified().toSecsSinceEpoch();
    QVERIFY(written >= before);
    QVERIFY(written <= QDateTime::currentSecsSinceEpoch());
}

void TestUpdateCab::somethingElseThanACabinetUnpacksNothing() {
    const Package package;
    QVERIFY(WriteFile(package.cabinet(), "<html>not found</html>"));
    // make() is not used here, so the target has to be created by hand.
    QDir().mkpath(package.target());

    QVERIFY(!package.extract());

    QCOMPARE(QDir(package.target()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries),
             QStringList());
    // A cabinet that does not exist fails in the same way as one with the wrong content.
    TCABFile missing;
    missing.setCABFile(package.root.filePath(u"missing.cab"_s));
    missing.setTargetPath(package.target());
    QVERIFY(!missing.ExtractAll());
}

void TestUpdateCab::hostileNamesAreSkipped() {
    const Package package;
    // Same-length stand-ins for the hostile names, patched in afterwards.
    const QString outside = package.root.filePath(u"outside.txt"_s);
    const QString climbing = QStringLiteral("zz/outside.txt");
    // Swaps the leading slash of the absolute path for a letter, which keeps the length and makes
    // the name relative for packing.
    const QString absolute = u'A' + outside.mid(1);
    QCOMPARE(package.make({{climbing, "climbs"}, {absolute, "absolute"}, {u"good.txt"_s, "good"}}),
             QString());
    // Equal lengths keep the offsets in the cabinet valid: "zz\outside.txt" and "..\outside.txt"
    // both have 14 characters.
    QVERIFY(PatchFileBytes(package.cabinet(), stored(climbing), "..\\outside.txt"));
    QVERIFY(PatchFileBytes(package.cabinet(), stored(absolute), stored(outside)));
    // One expectation for each of the two patched names; an expected warning that does not come
    // fails the test.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(u"outside.txt.* skipped"_s));
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(u"outside.txt.* skipped"_s));

    // Skipping a refused name is no failure: the result is still true and good.txt is unpacked.
    QVERIFY(package.extract());

    // One check serves both names, since "..\outside.txt" seen from the target is the same file as
    // the absolute path.
    QVERIFY(!QFileInfo::exists(outside));
    QCOMPARE(ReadFile(package.target() + u"good.txt"_s), QByteArray("good"));
    QCOMPARE(QDir(package.target()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries),
             QStringList{u"good.txt"_s});
}

void TestUpdateCab::destinationThatCannotBeCreatedStopsUnpacking() {
    const Package package;
    QCOMPARE(package.make({{u"a.txt"_s, "a"}, {u"b.txt"_s, "b"}, {u"c.txt"_s, "c"}}), QString());
    // A folder in the way of b.txt, with something in it so it cannot go.
    QVERIFY(WriteFile(package.target() + u"b.txt/keep"_s, "keep"));

    QVERIFY(!package.extract());

    // Files are unpacked in package order: a.txt is finished and stays, b.txt fails, and c.txt is
    // not reached.
    QCOMPARE(ReadFile(package.target() + u"a.txt"_s), QByteArray("a"));
    QCOMPARE(ReadFile(package.target() + u"b.txt/keep"_s), QByteArray("keep"));
    QVERIFY(!QFileInfo::exists(package.target() + u"c.txt"_s));
}

// A write that fails stops the unpacking without a box of its own: the
// failure is kept for one report. The file it was writing is neither left
// half written nor has it taken the place of the old one.
void TestUpdateCab::failedWriteIsKeptForOneReport() {
    const Package package;
    QCOMPARE(package.make({{u"small.txt"_s, "s"}, {u"big.bin"_s, QByteArray(100000, 'b')}}, true),
             QString());
    QVERIFY(WriteFile(package.target() + u"big.bin"_s, "old"));
    const ModalRecorder boxes;
    TCABFile cab;
    // Starts as true so that the check below passes only on a result from ExtractAll().
    bool extracted = true;
    {
        // Room for the single byte of small.txt but not for the 100,000 of big.bin. The inner
        // scope lifts the limit before the checks, whose output could otherwise hit it too.
        const FileSizeLimit limit(4096);
        cab.setCABFile(package.cabinet());
        cab.setTargetPath(package.target());
        extracted = cab.ExtractAll();
    }

    QVERIFY(!extracted);
    QCOMPARE(cab.failedFile(), u"big.bin"_s);
    QCOMPARE(cab.failureReason(), qt_error_string(EFBIG));
    QCOMPARE(boxes.seen(), QStringList());
    QCOMPARE(ReadFile(package.target() + u"small.txt"_s), QByteArray("s"));
    QCOMPARE(ReadFile(package.target() + u"big.bin"_s), QByteArray("old"));
    // The exact list shows that no temporary file of the failed write remains.
    QCOMPARE(FolderContents(package.target()), QStringList({u"big.bin"_s, u"small.txt"_s}));
}

void TestUpdateCab::oversizedPackageUnpacksNothing_data() {
    QTest::addColumn<int>("files");
    QTest::addColumn<qint64>("lastFileSize");
    // The two files hold 1 + 268,435,456 bytes, so the sum is over the limit although the larger
    // file alone just meets it.
    QTest::newRow("one byte over 256 MiB") << 2 << (qint64{256} << 20);
    // One byte in total, so the number of files is the sole reason for refusal.
    QTest::newRow("10,001 files") << 10001 << qint64{0};
}

// A small download must not fill the disk: a package over the limits is
// refused before anything is written.
void TestUpdateCab::oversizedPackageUnpacksNothing() {
    QFETCH(int, files);
    QFETCH(qint64, lastFileSize);
    const Package package;
    QStringList names;
    for (int n = 1; n <= files; ++n) {
        names << QStringLiteral("f%1").arg(n);
        QVERIFY(WriteFile(package.source() + u'/' + names.last(), n == 1 ? "x" : ""));
    }
    // Sparse, so that the fixture itself takes no room.
    QVERIFY(QFile::resize(package.source() + u'/' + names.last(), lastFileSize));
    // Compressed, so that the long run of zeros shrinks to a small cabinet.
    QCOMPARE(MakeCabinet(package.cabinet(), package.source(), names, true), QString());
    // Confirms the premise of a small download: below 2 MiB, as the shift binds tighter than the
    // comparison.
    QVERIFY(QFileInfo(package.cabinet()).size() < 2 << 20);
    QDir().mkpath(package.target());
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(u"not unpacked"_s));

    QVERIFY(!package.extract());

    QCOMPARE(QDir(package.target()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries),
             QStringList());
}

void TestUpdateCab::folderLinkIsNeverFollowed() {
    const Package package;
    QCOMPARE(package.make({{u"sub/x.txt"_s, "through the link"},
                           {u"sub/deeper/y.txt"_s, "deeper"},
                           {u"real/link/z.txt"_s, "second level"},
                           {u"good.txt"_s, "good"}}),
             QString());
    const QString elsewhere = package.root.filePath(u"elsewhere"_s);
    QVERIFY(QDir().mkpath(elsewhere));
    QVERIFY(QFile::link(elsewhere, package.target() + u"sub"_s));
    // A real folder with the link one level down, so checking the first part of a path alone would
    // not be enough.
    QVERIFY(QDir().mkpath(package.target() + u"real"_s));
    QVERIFY(QFile::link(elsewhere, package.target() + u"real/link"_s));
    // Three entries lead through a link: sub/x.txt, sub/deeper/y.txt and real/link/z.txt.
    for (int n = 0; n < 3; ++n)
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(u"symbolic link"_s));

    QVERIFY(package.extract());

    // Covers folders as well: not even "deeper" may be created behind the link.
    QCOMPARE(QDir(elsewhere).entryList(QDir::NoDotAndDotDot | QDir::AllEntries), QStringList());
    QCOMPARE(ReadFile(package.target() + u"good.txt"_s), QByteArray("good"));
    QVERIFY(QFileInfo(package.target() + u"sub"_s).isSymLink());
}

// The class with Q_OBJECT is defined in this source file, so its generated moc code has to be
// included after it.
QTEST_MAIN(TestUpdateCab)
#include "test_update_cab.moc"
