#pragma once

#include <QString>
#include <QStringList>

#include <optional>

// Our own ini format: "[section]" headers and "key=value" lines, no comments.
// Section names and keys match without regard to case and a key matches as a
// prefix of its line (the first matching line wins). Written files use CR LF
// between lines and no line break after the last one.
class IniReader {
public:
    explicit IniReader(QString path = {});
    virtual ~IniReader() = default;

    bool load();
    std::optional<QString> getValue(const QString& section, const QString& key) const;

    QString path;
    QStringList lines;

protected:
    // Index of the section's header line, or -1.
    qsizetype findSection(const QString& section) const;
    // Index of the first line of the section that the key matches as a prefix, or -1.
    qsizetype findKey(qsizetype header, const QString& key) const;
};

class Ini : public IniReader {
public:
    explicit Ini(QString path = {});

    // Rewrites the file with the key set; false when nothing could be written.
    bool setValue(const QString& section, const QString& key, const QString& value);
    // Rewrites the file without the section and its keys; true when there
    // was no such section.
    bool removeSection(const QString& section);

private:
    bool write();
    // A write replaces only the line that sets exactly this key, so that
    // writing "addr" never overwrites a line that sets "addr2".
    qsizetype findExactKey(qsizetype header, const QString& key) const;
};

// The shipped defaults (never written) under the user's own file.
class ConfigPair {
public:
    ConfigPair(const QString& fixPath, const QString& confPath);

    QString getValue(const QString& section, const QString& key, const QString& defaultValue = {}) const;
    int getInt(const QString& section, const QString& key, int defaultValue = 0) const;
    bool setString(const QString& section, const QString& key, const QString& text);
    bool setInt(const QString& section, const QString& key, int value);
    void load();

    IniReader fix;
    Ini conf;

private:
    std::optional<QString> rawValue(const QString& section, const QString& key) const;
};

// Integer text as the configuration accepts it: optional sign, decimal digits
// or "0x" and hexadecimal digits. None for anything else or out of range.
std::optional<int> parseIniInt(const QString& text);
