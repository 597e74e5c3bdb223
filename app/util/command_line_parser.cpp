#include "util/command_line_parser.h"

void CommandLineParser::loadParserRule() {}
