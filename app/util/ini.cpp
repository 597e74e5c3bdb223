/*
 * Keeps an ini file as a plain list of lines and answers lookups by scanning that list, so
 * whatever is not a header or a wanted key passes through a rewrite in its place. Reading needs a
 * load first, while each change loads the file again itself, edits the list and writes it back
 * whole, which picks up what other processes have written since. The paired form asks the user's
 * file first and the defaults second, and sends its writes to the user's file.
 */
#include "util/ini.h"

#include "util/file_sys.h"

#include <QFile>
#include <QSaveFile>
#include <QStringDecoder>

#include <charconv>
#include <limits>
#include <cstdio>

namespace {

void printError(const QString& text)
{
    std::fprintf(stdout, "%s\n", text.toUtf8().constData());
    std::fflush(stdout);
}

// Splits at LF, CR LF or CR; a final line break adds no empty line.
QStringList splitLines(const QString& text)
{
    // An empty line in the middle is kept, so line indexes match the file: "a", CR LF, CR LF, "b"
    // gives "a", "" and "b".
    QStringList out;
    qsizetype start = 0;
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n; ++i) {
        const QChar c = text.at(i);
        if (c == QLatin1Char('\n') || c == QLatin1Char('\r')) {
            out.append(text.mid(start, i - start));
            // Steps over the LF of a CR LF pair, which would otherwise count as a second break and
            // add an empty line.
            if (c == QLatin1Char('\r') && i + 1 < n && text.at(i + 1) == QLatin1Char('\n')) {
                ++i;
            }
            start = i + 1;
        }
    }
    if (start < n) {
        out.append(text.mid(start));
    }
    return out;
}

QString trimmedLeft(const QString& line)
{
    qsizetype i = 0;
    while (i < line.size() && line.at(i).isSpace()) {
        ++i;
    }
    return line.mid(i);
}

} // namespace

IniReader::IniReader(QString path_) : path(std::move(path_)) {}

bool IniReader::load()
{
    // Cleared before anything can fail, so after a failed load lookups find nothing rather than
    // values from an earlier one.
    lines.clear();
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        printError(QStringLiteral("read ini %1 fail: %2").arg(path, file.errorString()));
        return false;
    }
    const QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError) {
        printError(QStringLiteral("read ini %1 fail: %2").arg(path, file.errorString()));
        return false;
    }
    QStringDecoder decoder(QStringDecoder::Utf8);
    const QString text = decoder.decode(bytes);
    if (decoder.hasError()) {
        printError(QStringLiteral("read ini %1 fail: malformed UTF-8").arg(path));
        return false;
    }
    lines = splitLines(text);
    return true;
}

qsizetype IniReader::findSection(const QString& section) const
{
    if (section.isEmpty() || lines.isEmpty()) {
        return -1;
    }
    // The closing bracket is part of what is compared, so a search for "ab" does not stop at
    // "[abc]". Text after the bracket is ignored.
    const QString header = QLatin1Char('[') + section.toLower() + QLatin1Char(']');
    for (qsizetype i = 0; i < lines.size(); ++i) {
        if (trimmedLeft(lines.at(i)).toLower().startsWith(header)) {
            return i;
        }
    }
    return -1;
}

// Accepts the -1 of a failed section search and passes it on, which lets getValue nest the two
// calls without a check in between.
qsizetype IniReader::findKey(qsizetype header, const QString& key) const
{
    const QString wanted = key.trimmed().toLower();
    if (header < 0 || wanted.isEmpty() || lines.isEmpty()) {
        return -1;
    }
    for (qsizetype i = header + 1; i < lines.size(); ++i) {
        const QString line = trimmedLeft(lines.at(i)).toLower();
        // The next header ends the section; without this stop a key missing here would be answered
        // from a later section.
        if (line.startsWith(QLatin1Char('['))) {
            return -1;
        }
        if (line.startsWith(wanted)) {
            return i;
        }
    }
    return -1;
}

std::optional<QString> IniReader::getValue(const QString& section, const QString& key) const
{
    const qsizetype index = findKey(findSection(section), key);
    if (index < 0) {
        return std::nullopt;
    }
    const QString& line = lines.at(index);
    // The search for "=" starts after the key's length, and a matching line without one counts as
    // no value. The value runs to the end of the line, further "=" signs included: "a=b=c" gives
    // "b=c" for "a".
    const qsizetype eq = line.indexOf(QLatin1Char('='), key.trimmed().size());
    if (eq < 0) {
        return std::nullopt;
    }
    return line.mid(eq + 1).trimmed();
}

Ini::Ini(QString path_) : IniReader(std::move(path_)) {}

qsizetype Ini::findExactKey(qsizetype header, const QString& key) const
{
    const QString wanted = key.trimmed().toLower();
    if (header < 0 || wanted.isEmpty()) {
        return -1;
    }
    for (qsizetype i = header + 1; i < lines.size(); ++i) {
        const QString line = trimmedLeft(lines.at(i));
        if (line.startsWith(QLatin1Char('['))) {
            return -1;
        }
        const qsizetype eq = line.indexOf(QLatin1Char('='));
        // The name is all that stands before the first "=", or the whole line when there is none,
        // so a bare "addr" line is replaced too when "addr" is set.
        const QString name = (eq < 0 ? line : line.left(eq)).trimmed().toLower();
        if (name == wanted) {
            return i;
        }
    }
    return -1;
}

bool Ini::setValue(const QString& section, const QString& key, const QString& value)
{
    if (section.isEmpty() || key.isEmpty()) {
        return false;
    }
    // Values come from outside (server addresses, user names from launch
    // links): a line break would smuggle in lines, and so keys, of its own.
    const auto breaksLine = [](const QString& text) {
        return text.contains(QLatin1Char('\r')) || text.contains(QLatin1Char('\n'));
    };
    if (breaksLine(section) || breaksLine(key) || breaksLine(value)) {
        printError(QStringLiteral("write ini %1 fail: line break in [%2] %3").arg(path, section, key.left(64)));
        return false;
    }
    // A missing file is created empty first, because load fails on a file it cannot open. The
    // inner scope closes it again before load reads it.
    if (!QFile::exists(path)) {
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly)) {
            printError(QStringLiteral("create ini %1 fail: %2").arg(path, file.errorString()));
            return false;
        }
        file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    }
    if (!load()) {
        return false;
    }
    qsizetype header = findSection(section);
    if (header < 0) {
        // Sets a new section apart with one blank line, unless the file is empty or already ends
        // in one.
        if (!lines.isEmpty() && !lines.last().isEmpty()) {
            lines.append(QString());
        }
        lines.append(QLatin1Char('[') + section + QLatin1Char(']'));
        header = lines.size() - 1;
    }
    const QString line = key + QLatin1Char('=') + value;
    const qsizetype index = findExactKey(header, key);
    if (index < 0) {
        // A new key goes directly under the header, so adding "addr" puts it ahead of an existing
        // "addr2", where the prefix lookup meets it first.
        lines.insert(header + 1, line);
    } else {
        lines[index] = line;
    }
    return write();
}

// A missing file or section counts as success, since the wanted state already holds, and nothing
// is written then.
bool Ini::removeSection(const QString& section)
{
    if (!QFile::exists(path)) {
        return true;
    }
    if (!load()) {
        return false;
    }
    const qsizetype header = findSection(section);
    if (header < 0) {
        return true;
    }
    qsizetype end = header + 1;
    while (end < lines.size() && !trimmedLeft(lines.at(end)).startsWith(QLatin1Char('['))) {
        ++end;
    }
    // The blank line that sets the next section apart goes with this one; a
    // last section takes the blank line before it along.
    qsizetype begin = header;
    // For "[a]", "x=1", "", "[b]", "y=2", removing "b" finds header 3 and end 5; begin moves back
    // to 2, and the first two lines remain.
    if (end == lines.size()) {
        while (begin > 0 && lines.at(begin - 1).trimmed().isEmpty()) {
            --begin;
        }
    }
    lines.remove(begin, end - begin);
    return write();
}

bool Ini::write()
{
    // Written aside and renamed, so a crash never leaves half a file.
    QSaveFile out(path);
    if (!out.open(QIODevice::WriteOnly)) {
        printError(QStringLiteral("write ini %1 fail: %2").arg(path, out.errorString()));
        return false;
    }
    out.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    // The result of write needs no check of its own: QSaveFile remembers a failed write, and
    // commit then returns false and leaves the old file in place.
    out.write(lines.join(QStringLiteral("\r\n")).toUtf8());
    if (!out.commit()) {
        printError(QStringLiteral("write ini %1 fail: %2").arg(path, out.errorString()));
        return false;
    }
    return true;
}

std::optional<int> parseIniInt(const QString& text)
{
    const QByteArray bytes = text.trimmed().toLatin1();
    const char* p = bytes.constData();
    const char* end = p + bytes.size();
    bool negative = false;
    if (p < end && (*p == '+' || *p == '-')) {
        negative = *p == '-';
        ++p;
    }
    int base = 10;
    // At least one character must follow the prefix; a bare "0x" stays decimal and fails at the
    // "x". "-0x10" has its sign taken off above and gives -16.
    if (end - p > 2 && p[0] == '0' && (p[1] == 'x' || p[1] == 'X')) {
        base = 16;
        p += 2;
    }
    // The sign has been consumed by now, but from_chars would accept a minus itself, so "--5" and
    // "0x-5" are turned away here.
    if (p == end || *p == '+' || *p == '-') {
        return std::nullopt;
    }
    // Wider than int so that -2147483648 works: its magnitude, 2147483648, does not fit an int
    // before the sign is applied.
    long long magnitude = 0;
    const auto [ptr, ec] = std::from_chars(p, end, magnitude, base);
    if (ec != std::errc() || ptr != end) {
        return std::nullopt;
    }
    const long long value = negative ? -magnitude : magnitude;
    if (value < std::numeric_limits<int>::min() || value > std::numeric_limits<int>::max()) {
        return std::nullopt;
    }
    return static_cast<int>(value);
}

ConfigPair::ConfigPair(const QString& fixPath, const QString& confPath) : fix(fixPath), conf(confPath) {}

std::optional<QString> ConfigPair::rawValue(const QString& section, const QString& key) const
{
    // A key present with an empty value still counts as set and hides the default from the other
    // file.
    if (auto value = conf.getValue(section, key)) {
        return value;
    }
    return fix.getValue(section, key);
}

QString ConfigPair::getValue(const QString& section, const QString& key, const QString& defaultValue) const
{
    return rawValue(section, key).value_or(defaultValue);
}

int ConfigPair::getInt(const QString& section, const QString& key, int defaultValue) const
{
    const auto text = rawValue(section, key);
    if (!text) {
        return defaultValue;
    }
    // Text that is no integer gives defaultValue; the shipped file is not asked again once the
    // user's file holds the key.
    return parseIniInt(*text).value_or(defaultValue);
}

bool ConfigPair::setString(const QString& section, const QString& key, const QString& text)
{
    return conf.setValue(section, key, text);
}

bool ConfigPair::setInt(const QString& section, const QString& key, int value)
{
    return conf.setValue(section, key, QString::number(value));
}

void ConfigPair::load()
{
    // The results are ignored: a file that cannot be read leaves its side empty, and lookups fall
    // through to the other side or to the caller's default.
    conf.load();
    fix.load();
}
