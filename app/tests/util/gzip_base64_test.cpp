// Attachments as the server reads them: Python's gzip and base64 (the fake
// server's own reader) inflate what the encoder makes, whatever the size,
// from a text, from bytes and from a file.

#include "util/gzip_base64.h"

#include "support/test_support.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// What a gzip reader makes of each base64 text, in one run of Python (a
// run per text would take long on a busy machine); none when it refuses one.
std::optional<QList<QByteArray>> inflate(const QStringList& contents)
{
    const std::optional<QByteArray> out = testing_support::runPython(
        "import base64, gzip, sys\n"
        "for line in sys.stdin.read().split('\\n'):\n"
        "    data = gzip.decompress(base64.b64decode(line, validate=True))\n"
        "    sys.stdout.buffer.write(base64.b64encode(data) + b'\\n')\n",
        contents.join(QLatin1Char('\n')).toLatin1());
    if (!out) {
        return std::nullopt;
    }
    QList<QByteArray> inflated;
    for (const QByteArray& line : out->split('\n')) {
        inflated.append(QByteArray::fromBase64(line));
    }
    inflated.removeLast(); // after the last line end
    return inflated;
}

// Device-like text of about n characters, with a few non-ASCII ones.
QString deviceText(qsizetype n)
{
    QString text;
    text.reserve(n + 64);
    for (int i = 0; text.size() < n; ++i) {
        text += QStringLiteral("Gi0/%1 is up, 5 minute input rate %2 bits/sec \u00b5s\r\n").arg(i % 48).arg(i * 7919 % 100003);
    }
    text.truncate(n);
    return text;
}

struct Row {
    const char* name;
    QString text;
};

} // namespace

TEST(GzipBase64Test, TextsBytesAndFilesInflateToTheirBytes)
{
    constexpr qsizetype member = GzipBase64Encoder::memberBytes;
    // A pair of surrogates (an emoji) across the first member's end.
    QString straddling = deviceText(member - 1) + QString::fromUtf8("\xf0\x9f\x98\x80") + deviceText(1000);
    const Row rows[] = {
        {"empty", QString()},
        {"three characters", QStringLiteral("abc")},
        {"exactly one member", deviceText(member)},
        {"one member and one character", deviceText(member + 1)},
        {"a surrogate pair across members", straddling},
        {"several members", deviceText(3 * member + member / 2 + 1)},
        // Lone surrogates, one of them last: as QString::toUtf8 writes them.
        {"lone surrogates", QStringLiteral("a") + QChar(0xdc00) + QStringLiteral("b") + QChar(0xd800)},
    };
    QTemporaryDir dir;
    QStringList contents;
    QList<QByteArray> expected;
    QStringList names;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const QByteArray bytes = row.text.toUtf8();
        const QString path = dir.filePath(QStringLiteral("session.log"));
        ASSERT_TRUE(testing_support::writeFile(path, bytes));
        const std::optional<QString> fromFile = GzipBase64Encoder::encodeFile(path, 100000);
        ASSERT_TRUE(fromFile);
        const QString fromText = GzipBase64Encoder::encodeText(row.text);
        // Standard base64, padded, on one line.
        EXPECT_EQ(fromText.size() % 4, 0);
        EXPECT_FALSE(fromText.contains(QLatin1Char('\n')));
        for (const QString& content : {fromText, GzipBase64Encoder::encode(bytes), *fromFile}) {
            contents.append(content);
            expected.append(bytes);
            names.append(QString::fromLatin1(row.name));
        }
    }
    const std::optional<QList<QByteArray>> inflated = inflate(contents);
    ASSERT_TRUE(inflated);
    ASSERT_EQ(inflated->size(), expected.size());
    for (qsizetype i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(inflated->at(i), expected.at(i)) << names.at(i).toStdString() << ", way " << i % 3;
    }
}

TEST(GzipBase64Test, AFileThatCannotBeOpenedGivesNothing)
{
    QTemporaryDir dir;
    EXPECT_FALSE(GzipBase64Encoder::encodeFile(dir.filePath(QStringLiteral("missing.log"))));
}
