// Launch links made by Python's base64 and json, read by LaunchInfoParser.

#include "launcher.h"

#include "app.h"
#include "support/test_support.h"
#include "util/loger.h"

#include <QMap>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// Every row's link, one "name<TAB>link" line each. Python asserts that the
// alphabet and padding rows really contain what they are named for.
const char* linkScript = R"PY(
import base64, json
P = 'tqlaunchpallastro://'
def std(o, **kw): return P + base64.b64encode(json.dumps(o, **kw).encode('latin-1')).decode()
def url(o): return P + base64.urlsafe_b64encode(json.dumps(o).encode()).decode()
def raw(b): return P + base64.b64encode(b).decode()
full = {'cliSvrBase': ' https://k.example:443 ', 'userName': 'ann', 'userId': 'u1', 'domainId': 'd1',
        'deviceId': 'A', 'ticket': 'T-1', 'incident': 'inc9', 'devices': ['A', 'B']}
# Names whose encoding needs the two characters where the alphabets differ.
odd = {'userId': 'u1', 'userName': '??>>~~??>>~~', 'deviceId': '\u00ff\u00fe\u00fb'}
rows = {
  'full': std(full),
  'trailing slash': std(full) + '/',
  'standard alphabet': std(odd, ensure_ascii=False),
  'url-safe alphabet': P + base64.urlsafe_b64encode(json.dumps(odd, ensure_ascii=False).encode('latin-1')).decode(),
  'missing padding': std({'userId': 'u1'}).rstrip('='),
  'padding inside': P + 'eyJ=' + base64.b64encode(b'{}').decode(),
  'only prefix': P,
  'prefix and slash': P + '/',
  'empty object': std({}),
  'userId number': std({'userId': 5}),
  'userId missing': std({'userName': 'ann'}),
  'nulls': std({'userId': None, 'ticket': None, 'userName': 'ann'}),
  'devices null': std({'userId': 'u1', 'devices': None}),
  'devices not a list': std({'userId': 'u1', 'devices': 'A'}),
  'devices with a number': std({'userId': 'u1', 'devices': ['A', 1]}),
  'not JSON': raw(b'{"userId": '),
  'JSON list': raw(b'["u1"]'),
  'not base64': P + '!!!!',
  'prefix in other case': 'TQLaunchPallastro://' + base64.b64encode(b'{"userId":"u1"}').decode(),
  'no prefix': base64.b64encode(b'{"userId":"u1"}').decode(),
  'http port 80': std({'cliSvrBase': 'http://k.example:80'}),
  'https port 443 with blanks': std({'cliSvrBase': '\t https://k.example:443 \n'}),
  'port before a slash': std({'cliSvrBase': 'https://k.example:443/'}),
  'https with port 80': std({'cliSvrBase': 'https://k.example:80'}),
  'scheme in capitals': std({'cliSvrBase': 'HTTP://k.example:80'}),
  'latin-1 bytes': std({'userName': 'Zo\u00eb'}, ensure_ascii=False),
  'utf-8 bytes': raw(json.dumps({'userName': 'Zo\u00eb'}, ensure_ascii=False).encode('utf-8')),
  'escape beyond latin-1': std({'userName': '\u03a9\U0001F600'}),
}
sa, ua = rows['standard alphabet'][len(P):], rows['url-safe alphabet'][len(P):]
assert ('+' in sa or '/' in sa) and ('-' in ua or '_' in ua) and sa != ua
assert rows['missing padding'] != std({'userId': 'u1'})
for name, link in rows.items(): print(name + '\t' + link)
)PY";

struct Expect {
    bool valid;
    bool errorLogged;
    QMap<QString, QString> fields; // checked only when valid
    QStringList devices = {};
};

QString field(const LaunchInfo& info, const QString& name)
{
    if (name == u"cliSvrBase") return info.cliSvrBase;
    if (name == u"userName") return info.userName;
    if (name == u"userId") return info.userId;
    if (name == u"domainId") return info.domainId;
    if (name == u"deviceId") return info.deviceId;
    if (name == u"ticket") return info.ticket;
    if (name == u"incidentId") return info.incidentId;
    return QStringLiteral("<no such field>");
}

const QMap<QString, Expect>& expectations()
{
    using F = QMap<QString, QString>;
    static const QMap<QString, Expect> table = {
        {QStringLiteral("full"),
         {true, false,
          F{{"cliSvrBase", "https://k.example"}, {"userName", "ann"}, {"userId", "u1"}, {"domainId", "d1"},
            {"deviceId", "A"}, {"ticket", "T-1"}, {"incidentId", "inc9"}},
          {"A", "B"}}},
        {QStringLiteral("trailing slash"), {true, false, F{{"userId", "u1"}, {"ticket", "T-1"}}, {"A", "B"}}},
        {QStringLiteral("standard alphabet"),
         {true, false, F{{"userName", "?\?>>~~?\?>>~~"}, {"deviceId", QStringLiteral(u"\u00ff\u00fe\u00fb")}}}},
        {QStringLiteral("url-safe alphabet"),
         {true, false, F{{"userName", "?\?>>~~?\?>>~~"}, {"deviceId", QStringLiteral(u"\u00ff\u00fe\u00fb")}}}},
        {QStringLiteral("missing padding"), {false, true, {}}},
        {QStringLiteral("padding inside"), {false, true, {}}},
        {QStringLiteral("only prefix"), {false, false, {}}},
        {QStringLiteral("prefix and slash"), {false, false, {}}},
        {QStringLiteral("empty object"), {false, false, {}}},
        {QStringLiteral("userId number"), {false, true, {}}},
        {QStringLiteral("userId missing"), {true, false, F{{"userId", ""}, {"userName", "ann"}, {"cliSvrBase", ""}}}},
        {QStringLiteral("nulls"), {true, false, F{{"userId", ""}, {"ticket", ""}, {"userName", "ann"}}}},
        {QStringLiteral("devices null"), {false, true, {}}},
        {QStringLiteral("devices not a list"), {false, true, {}}},
        {QStringLiteral("devices with a number"), {false, true, {}}},
        {QStringLiteral("not JSON"), {false, true, {}}},
        {QStringLiteral("JSON list"), {false, true, {}}},
        {QStringLiteral("not base64"), {false, true, {}}},
        {QStringLiteral("prefix in other case"), {false, false, {}}},
        {QStringLiteral("no prefix"), {false, false, {}}},
        {QStringLiteral("http port 80"), {true, false, F{{"cliSvrBase", "http://k.example"}}}},
        {QStringLiteral("https port 443 with blanks"), {true, false, F{{"cliSvrBase", "https://k.example"}}}},
        {QStringLiteral("port before a slash"), {true, false, F{{"cliSvrBase", "https://k.example:443/"}}}},
        {QStringLiteral("https with port 80"), {true, false, F{{"cliSvrBase", "https://k.example:80"}}}},
        {QStringLiteral("scheme in capitals"), {true, false, F{{"cliSvrBase", "HTTP://k.example:80"}}}},
        {QStringLiteral("latin-1 bytes"), {true, false, F{{"userName", QStringLiteral(u"Zo\u00eb")}}}},
        {QStringLiteral("utf-8 bytes"), {true, false, F{{"userName", QStringLiteral(u"Zo\u00c3\u00ab")}}}},
        {QStringLiteral("escape beyond latin-1"),
         {true, false, F{{"userName", QString::fromUtf8("\xce\xa9\xf0\x9f\x98\x80")}}}},
    };
    return table;
}

class LaunchInfoParserTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        testing_support::ensureAppCreated();
        static QTemporaryDir logDir;
        app.log->setConsole([](const QByteArray& line) { console() += line; });
        app.log->init(logDir.path() + QLatin1Char('/'), 2);
    }
    static QByteArray& console()
    {
        static QByteArray text;
        return text;
    }
};

} // namespace

TEST_F(LaunchInfoParserTest, ReadsTheLinksThatPythonMakes)
{
    const auto output = testing_support::runPython(QString::fromUtf8(linkScript));
    ASSERT_TRUE(output.has_value()) << "python3 failed";
    const QStringList lines = QString::fromUtf8(*output).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), expectations().size());
    for (const QString& line : lines) {
        const QString name = line.section(QLatin1Char('\t'), 0, 0);
        const QString link = line.section(QLatin1Char('\t'), 1);
        SCOPED_TRACE(name.toStdString());
        ASSERT_TRUE(expectations().contains(name));
        const Expect& expect = expectations()[name];

        console().clear();
        const std::shared_ptr<LaunchInfo> info = LaunchInfoParser::parserUrl(link);
        EXPECT_EQ(info != nullptr, expect.valid);
        EXPECT_EQ(console().contains("[ERROR]") && console().contains("decode launch info fail "), expect.errorLogged)
            << console().toStdString();
        const QByteArray payload = LaunchInfoParser::fetchUrlParam(link).toLatin1();
        if (payload.size() > 4) {
            EXPECT_FALSE(console().contains(payload)) << "the payload reached the log";
        }
        if (!info || !expect.valid) {
            continue;
        }
        for (auto it = expect.fields.cbegin(); it != expect.fields.cend(); ++it) {
            EXPECT_EQ(field(*info, it.key()), it.value()) << it.key().toStdString();
        }
        EXPECT_EQ(info->devices, expect.devices);
    }
}

TEST_F(LaunchInfoParserTest, EmptyInputsGiveNothing)
{
    console().clear();
    EXPECT_EQ(LaunchInfoParser::parserArgs({}), nullptr);
    EXPECT_EQ(LaunchInfoParser::parserUrl(QString()), nullptr);
    EXPECT_TRUE(console().isEmpty());
}

TEST_F(LaunchInfoParserTest, PayloadIsTheTextAfterThePrefix)
{
    const QList<std::pair<QString, QString>> rows = {
        {"tqlaunchpallastro://abcd", "abcd"},   {"tqlaunchpallastro://abcd/", "abcd"},
        {"tqlaunchpallastro://abcd//", "abcd/"}, {"tqlaunchpallastro://", ""},
        {"tqlaunchpallastro:///", ""},          {"Tqlaunchpallastro://abcd", ""},
        {"x tqlaunchpallastro://abcd", ""},
    };
    for (const auto& [text, payload] : rows) {
        EXPECT_EQ(LaunchInfoParser::fetchUrlParam(text), payload) << text.toStdString();
    }
}

TEST_F(LaunchInfoParserTest, MaskedFormHidesEverythingAfterTheScheme)
{
    const QList<std::pair<QString, QString>> rows = {
        {"tqlaunchpallastro://eyJ0aWNrZXQiOiJ4In0=", "tqlaunchpallastro://******"},
        {"TQLAUNCHPALLASTRO://eyJ0", "tqlaunchpallastro://******"},
        {"--open=tqlaunchpallastro://eyJ0", "--open=tqlaunchpallastro://******"},
        {"notes.txt", "notes.txt"},
        {"", ""},
    };
    for (const auto& [text, shown] : rows) {
        EXPECT_EQ(LaunchInfoParser::masked(text), shown) << text.toStdString();
    }
}
