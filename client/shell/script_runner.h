// Scripted runs: one command a line, on the headless app with its logical clock.
#pragma once

#include "shell/headless_app.h"

#include <iosfwd>
#include <string>

namespace tf {

// Runs the script's lines in order; the first failed command stops it. Output (dumps, failures)
// goes to `out`. Returns 0 when every command succeeded.
int runScript(HeadlessApp& app, std::istream& script, std::ostream& out,
              const std::string& scriptName = "script");

// Parses and runs one line; false (with a message) when it failed.
bool runScriptLine(HeadlessApp& app, const std::string& line, std::ostream& out, std::string& error);

} // namespace tf
