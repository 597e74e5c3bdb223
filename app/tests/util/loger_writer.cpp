// A second process for the log tests: writes numbered records into the log
// folder of a data folder when asked, so that two real processes share one
// log file across its rolls.
//
//   app_loger_writer <data folder> <tag>
// Each line "N" on standard input writes the next N records
// "<tag> <number> xxx..." on the main channel and answers "done".

#include "util/loger.h"

#include <QCoreApplication>
#include <QString>

#include <cstdio>
#include <iostream>
#include <string>

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: app_loger_writer <data folder> <tag>\n");
        return 2;
    }
    const QString dataDir = QString::fromLocal8Bit(argv[1]);
    const QString tag = QString::fromLocal8Bit(argv[2]);
    Loger log;
    log.setConsole([](const QByteArray&) {});
    log.init(dataDir, 1);
    const QString padding(100, QLatin1Char('x'));
    int next = 0;
    std::string line;
    while (std::getline(std::cin, line)) {
        const int count = std::stoi(line);
        for (int i = 0; i < count; ++i, ++next) {
            log.info(Logs::main, tag + QLatin1Char(' ') + QString::number(next) + QLatin1Char(' ') + padding);
        }
        std::cout << "done" << std::endl;
    }
    return 0;
}
