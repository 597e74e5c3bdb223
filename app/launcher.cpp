#include "launcher.h"

std::shared_ptr<LaunchInfo> LaunchInfoParser::parserArgs(const QStringList& args)
{
    if (args.isEmpty()) {
        return nullptr;
    }
    return parserUrl(args.first());
}

std::shared_ptr<LaunchInfo> LaunchInfoParser::parserUrl(const QString& text)
{
    // Links are not understood yet: every text is taken as no link.
    Q_UNUSED(text);
    return nullptr;
}

QString LaunchInfoParser::fetchUrlParam(const QString& text)
{
    const QString head = QLatin1String(prefix);
    if (!text.startsWith(head)) {
        return {};
    }
    QString payload = text.mid(head.size());
    if (payload.endsWith(QLatin1Char('/'))) {
        payload.chop(1);
    }
    return payload;
}

bool LaunchInfoParser::looksLikeLink(const QString& text)
{
    return text.trimmed().startsWith(QLatin1String(prefix), Qt::CaseInsensitive);
}

QString LaunchInfoParser::masked(const QString& text)
{
    if (!looksLikeLink(text)) {
        return text;
    }
    return QLatin1String(prefix) + QStringLiteral("******");
}
