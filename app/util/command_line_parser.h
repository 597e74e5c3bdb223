#pragma once

// Finds prompts and commands in session output.
class CommandLineParser {
public:
    // Reads the prompt rules from the configuration.
    static void loadParserRule();
};
