/*
 * Parses the packager's arguments in one pass. A help flag anywhere wins. Without --cli the mode
 * stays Wizard and nothing else is checked. With --cli every argument must be --cli or one of the
 * two options that take a value. The first problem found sets error and stops parsing.
 */
#include "archive/CommandLine.h"

#include <algorithm>

PackagerCommandLine ParsePackagerCommandLine(const std::vector<std::string>& arguments) {
    PackagerCommandLine result;
    const auto has = [&](const char* flag) { return std::find(arguments.begin(), arguments.end(), flag) != arguments.end(); };
    if (has("--help") || has("-h")) {
        result.mode = PackagerMode::Help;
        return result;
    }
    if (!has("--cli")) return result;

    result.mode = PackagerMode::Cli;
    bool descriptionGiven = false;
    for (size_t i = 0; i < arguments.size(); ++i) {
        const std::string& argument = arguments[i];
        // "--cli" may be repeated without error.
        if (argument == "--cli") continue;
        const bool takesValue = argument == "--output" || argument == "--description";
        if (!takesValue) {
            result.error = "unknown argument: " + argument;
            return result;
        }
        // ["--cli", "--output"] ends here with "--output needs a value".
        if (i + 1 >= arguments.size()) {
            result.error = argument + " needs a value";
            return result;
        }
        // The next argument is taken as the value even when it looks like a flag. In
        // "--description --cli", "--cli" becomes the description.
        const std::string& value = arguments[++i];
        if (argument == "--output") {
            // Both a second --output and an empty path are refused. For --description an empty
            // text is allowed, so a repeat is caught with descriptionGiven instead.
            if (result.outputPath || value.empty()) {
                result.error = "--output needs one non-empty path";
                return result;
            }
            result.outputPath = value;
        } else {
            if (descriptionGiven) {
                result.error = "--description given twice";
                return result;
            }
            descriptionGiven = true;
            result.description = value;
        }
    }
    return result;
}
