// Start-up of the program: the process-wide values every later step needs,
// then the main window and the event loop.
#pragma once

#include <string>

// The application values (vendor, product, version, user root) from a
// configuration text of "name=value" lines, as the kernel reads them.
void ApplyAppConfig(const std::string& config);
// The language-key suffix "TR", the program folder, and the application
// values of the default configuration.
void InitProgramValues();
// The program: a Qt application with the engine's message host, the main
// window until it closes; answers 0.
int RunFernix(int argc, char** argv);
